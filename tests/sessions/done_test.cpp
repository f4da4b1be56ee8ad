/*
 * Checks the command that ends a session, by calling it in-process against the fake engine. The
 * fixture makes the engine answer with a fixed report, which the command must print byte for byte
 * before the local record goes away. A failed end must leave that record as it was, so the user
 * can try again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "session_fixture.h"
#include "sessions/commands.h"
#include "sessions/signer.h"

namespace veze::sessions {
namespace {

constexpr std::string_view kReport = R"({"summary":"3 prompts, 2 tools","tokens_used":1200})";
const std::string kOther = "0d6e2f5a-8c1b-4e7d-9a3f-6b5c4d3e2f10";

class DoneTest : public SessionFixture {
 protected:
  DoneTest() { engine_.setReply("/signal", 200, std::string(kReport)); }

  // Clears out_ first, so after several calls it holds only what the last one printed.
  Status done(std::string_view sessionFlag = "") {
    out_.str("");
    return sessions::done(sessionFlag, out_);
  }
  // Session of each session-end signal the engine accepted.
  std::vector<std::string> endedSessions() {
    std::vector<std::string> ended;
    for (const auto& signal : signalsSeen()) {
      EXPECT_EQ(signal["signal_type"], "session-end");
      EXPECT_EQ(signal["tool"], "cli");
      EXPECT_EQ(signal["payload"], nlohmann::json::object());
      ended.push_back(signal["session_id"]);
    }
    return ended;
  }
  std::ostringstream out_;
};

TEST_F(DoneTest, PrintsTheReportAsReceivedAndRemovesTheRecord) {
  activeSession("ship it");

  ASSERT_TRUE(done());

  EXPECT_EQ(out_.str(), kReport);
  EXPECT_FALSE(std::filesystem::exists(sessionFile()));
  EXPECT_EQ(endedSessions(), std::vector<std::string>{kSession});
}

// The three sources are peeled off in turn. With all of them set the flag wins; with the record
// and the environment the record wins; the second plain call finds the record already removed and
// falls back to "from-env".
TEST_F(DoneTest, TheSessionIsTheFlagThenTheRecordThenTheEnvironment) {
  env_.set("VEZE_SESSION_ID", "from-env");
  activeSession();
  ASSERT_TRUE(done(kOther));
  EXPECT_FALSE(std::filesystem::exists(sessionFile()));  // removed although another session ended

  activeSession();
  ASSERT_TRUE(done());
  ASSERT_TRUE(done());

  EXPECT_EQ(endedSessions(), (std::vector<std::string>{kOther, kSession, "from-env"}));
  EXPECT_EQ(out_.str(), kReport);
}

TEST_F(DoneTest, WithoutAnySessionFails) {
  auto ended = done();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "no active session (run `veze on` first, or set --session)");
  EXPECT_TRUE(engine_.requests().empty());
}

// A 409 is the engine's own answer and is quoted as a refusal, while a 500 from every endpoint is
// reported as a delivery failure naming the last URL tried. Missing credentials give a third
// message. The byte comparison at the end covers all three attempts.
TEST_F(DoneTest, AnEndTheEngineDidNotAcceptFailsAndKeepsTheRecord) {
  activeSession();
  const std::string before = sessionBytes();

  engine_.setReply("/signal", 409, "already ended");
  auto refused = done();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "engine refused (HTTP 409): already ended");

  signalFailsEverywhere(500, R"({"error":"internal"})");
  auto failed = done();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            R"(veze: all engine endpoints failed; last=https://api.veze.localhost/engine/v1/signal http=500 )"
            R"(body={"error":"internal"})");

  removeBundle();
  auto noCredentials = done();
  ASSERT_FALSE(noCredentials);
  EXPECT_EQ(noCredentials.error().message(), kNotProvisionedMessage);

  EXPECT_EQ(sessionBytes(), before);
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace veze::sessions
