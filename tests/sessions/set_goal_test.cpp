/*
 * Checks the command that declares a goal: it joins the words, scrubs the result and sends it as a
 * session-start signal for the flag's or the record's session. The local record is only read, so
 * its stored goal does not change. Unlike pausing, a refusal or a failed delivery is an error of
 * the command, and nothing is printed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "pii/scrub.h"
#include "session_fixture.h"
#include "sessions/commands.h"
#include "sessions/signer.h"

namespace veze::sessions {
namespace {

class SetGoalTest : public SessionFixture {
 protected:
  // Clears out_ first, so after several calls it holds only what the last one printed.
  Status setGoal(const std::vector<std::string>& words, std::string_view sessionFlag = "") {
    out_.str("");
    return sessions::setGoal(words, sessionFlag, out_);
  }
  std::ostringstream out_;
};

TEST_F(SetGoalTest, SendsTheJoinedWordsAndLeavesTheRecordAlone) {
  activeSession("old goal");
  const std::string before = sessionBytes();

  ASSERT_TRUE(setGoal({"fix", "the", "login", "form"}));

  EXPECT_EQ(out_.str(), "goal recorded for session 3f1c9a2e\n");
  EXPECT_EQ(sessionBytes(), before);
  const auto signals = signalsSeen();
  ASSERT_EQ(signals.size(), 1u);
  // A goal has no signal type of its own: it goes out as another session-start, told apart by its
  // payload.
  EXPECT_EQ(signals[0]["signal_type"], "session-start");
  EXPECT_EQ(signals[0]["tool"], "cli");
  EXPECT_EQ(signals[0]["session_id"], kSession);
  EXPECT_EQ(signals[0]["payload"], nlohmann::json({{"goal_declared", "fix the login form"}}));
}

TEST_F(SetGoalTest, TheGoalIsScrubbedBeforeItLeaves) {
  activeSession();
  // This is what joining the words below gives. The space after \x01 matters, because a hex escape
  // in C++ would otherwise swallow the "ab" of "about".
  const std::string goal = "ask bob@example.com \"why\"\n\x01 about it";

  ASSERT_TRUE(setGoal({"ask", "bob@example.com", "\"why\"\n\x01", "about", "it"}));

  const auto signals = signalsSeen();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0]["payload"]["goal_declared"], pii::Scrub(goal).text);
  // Guards the comparison above, which would also hold if Scrub returned its input unchanged.
  EXPECT_THAT(signals[0]["payload"]["goal_declared"].get<std::string>(),
              ::testing::Not(::testing::HasSubstr("bob@example.com")));
}

// The flag's value is not checked for UUID form. It goes unchanged into both the header and the
// body, and the message shows its first eight characters, "not-a-uu".
TEST_F(SetGoalTest, AnExplicitSessionIsUsedAsGivenWithoutARecord) {
  ASSERT_TRUE(setGoal({"x"}, "not-a-uuid-at-all"));

  EXPECT_EQ(out_.str(), "goal recorded for session not-a-uu\n");
  const auto requests = engine_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].accepted);
  EXPECT_EQ(requests[0].headers.at("x-veze-session"), "not-a-uuid-at-all");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body)["session_id"], "not-a-uuid-at-all");
  EXPECT_FALSE(std::filesystem::exists(sessionFile()));
}

// Each step removes the previous cause and sets up the next: no session, a refusal with its body
// quoted down to the newline, all endpoints failing, then no credentials.
TEST_F(SetGoalTest, FailuresAreTheCommandsErrors) {
  auto noSession = setGoal({"x"});
  ASSERT_FALSE(noSession);
  EXPECT_EQ(noSession.error().message(), "no active session (run `veze on` first)");

  activeSession();
  engine_.setReply("/signal", 400, "{\"error\":\"goal too long\"}\n");
  auto refused = setGoal({"x"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "engine refused (HTTP 400): {\"error\":\"goal too long\"}\n");

  signalFailsEverywhere(503, "<html>busy</html>");
  auto unreachable = setGoal({"x"});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message(),
            "veze: all engine endpoints failed; last=https://api.veze.localhost/engine/v1/signal http=503 "
            "body=<html>busy</html>");

  removeBundle();
  auto noCredentials = setGoal({"x"});
  ASSERT_FALSE(noCredentials);
  EXPECT_EQ(noCredentials.error().message(), kNotProvisionedMessage);
  // The error also carries a kind, so a caller can recognise missing credentials without comparing
  // text.
  EXPECT_TRUE(noCredentials.error().is(ErrorKind::kNoCredentials));
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace veze::sessions
