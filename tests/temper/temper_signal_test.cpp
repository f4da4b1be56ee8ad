/*
 * Checks how a session's code changes become one temper-restraint signal. The first test pins the
 * packet's JSON. The others change a file in a real git repository, call emitTemperDrift and read
 * what the fake engine received. The diff is measured from the commit stored in the session state,
 * a signal that cannot be delivered goes to the spool, and a missing input means that nothing is
 * sent or spooled.
 */
#include "temper/temper_signal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "fake_engine.h"
#include "file_util.h"
#include "spool/spool.h"
#include "temp_env.h"
#include "temper/git_repo.h"
#include "temper/level.h"

namespace veze::temper {
namespace {

using ::testing::HasSubstr;

const std::string kSession = "3f1c9a2e-5b7d-4c1a-9e8f-0a1b2c3d4e5f";

TEST(TemperSignalTest, PacketCarriesTheSevenPayloadValues) {
  const TemperSignal signal{
      .temperLevel = "ultra", .filesTouched = 2, .diffAdded = 3, .diffRemoved = 1, .temperMarkers = 1};
  // The JSON is checked in pieces because the value of seq is left open. The two values not set
  // above, deps_added and est_tokens_out, must still appear as 0, and the payload keys come in
  // alphabetical order.
  auto body = signal.BuildPacket("device", kSession, "codex").Marshal();
  ASSERT_TRUE(body);
  EXPECT_THAT(*body, ::testing::StartsWith(R"({"device_hash":"device","session_id":")" + kSession + "\""));
  EXPECT_THAT(*body, HasSubstr(R"("signal_type":"temper-restraint","tool":"codex","seq":)"));
  EXPECT_THAT(*body, ::testing::EndsWith(
                         R"("payload":{"deps_added":0,"diff_added":3,"diff_removed":1,"est_tokens_out":0,)"
                         R"("files_touched":2,"temper_level":"ultra","temper_markers":1}})"));
}

// A repository whose session started at its first commit, the test bundle
// and the fake engine that trusts it.
class EmitTemperDriftTest : public ::testing::Test {
 protected:
  EmitTemperDriftTest() {
    test::provisionTestBundle(env_);
    engine_.setReply("/signal", 200, R"({"decision":"allow"})");
    session_.sessionId = kSession;
    session_.headRefAtStart = repo_.start();
    session_.repoDir = repo_.dir().string();
  }

  // Takes a pointer so that a test can pass null for a session without a signer.
  void emit(const transport::Signer* signer) { emitTemperDrift(kSession, "claude-code", signer, session_); }
  void emit() { emit(&signer_); }

  // Payloads of the signals the engine received.
  std::vector<nlohmann::json> signalsSeen() const {
    std::vector<nlohmann::json> seen;
    for (const auto& request : engine_.requests()) {
      // Other paths are skipped, so the counts in the tests are of signals alone.
      if (request.path == "/signal") seen.push_back(nlohmann::json::parse(request.body));
    }
    return seen;
  }

  // Must stay declared before repo_, whose directory is built from env_.root(); members are
  // initialised in declaration order.
  test::TempEnv env_;
  test::FakeEngine engine_;
  test::GitRepo repo_{env_.root() / "repo", {{"main.go", "package main\n"}}};
  const transport::Signer signer_{.deviceHash = std::string(test::kTestDeviceHash),
                                  .sessionId = kSession,
                                  .key = hexDecode(test::kTestSessionKeyHex).value()};
  state::SessionState session_;
};

TEST_F(EmitTemperDriftTest, ReportsTheSessionsDriftWithTheRepositoryLevel) {
  ASSERT_TRUE(WriteLevel(Level::kBasic, repo_.dir(), false));
  // The first line stays and one is added, which gives diff_added 1 and diff_removed 0. The added
  // line is also the one marker counted.
  repo_.write("main.go", "package main\n// vodu-dazade: flat file · ceiling: 1k rows · upgrade: sqlite\n");
  emit();

  auto seen = signalsSeen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["signal_type"], "temper-restraint");
  EXPECT_EQ(seen[0]["session_id"], kSession);
  EXPECT_EQ(seen[0]["tool"], "claude-code");
  EXPECT_EQ(seen[0]["device_hash"], test::kTestDeviceHash);
  EXPECT_EQ(seen[0]["payload"],
            nlohmann::json::parse(R"({"temper_level":"basic","files_touched":1,"diff_added":1,
      "diff_removed":0,"deps_added":0,"temper_markers":1,"est_tokens_out":0})"));
}

TEST_F(EmitTemperDriftTest, LevelRemovedDuringTheSessionStillReports) {
  // Replacing the only line counts as a removal too. No level is written in the repository, so the
  // reported ultra comes from the write made without a repository path.
  repo_.write("main.go", "package other\n");
  ASSERT_TRUE(WriteLevel(Level::kUltra, {}, true));
  emit();
  auto seen = signalsSeen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["payload"]["temper_level"], "ultra");
  EXPECT_EQ(seen[0]["payload"]["diff_removed"], 1);
}

TEST_F(EmitTemperDriftTest, UndeliveredSignalWaitsInTheSpool) {
  repo_.write("main.go", "package other\n");
  // Stopped only after the fixture is set up, so the signer and the repository are still good and
  // delivery is the one step that fails.
  engine_.server().stop();
  emit();
  auto pending = spool::List(env_.dataDir(), 0);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_THAT(spool::Body(pending->front().entry).value_or(""), HasSubstr("\"temper-restraint\""));
}

TEST_F(EmitTemperDriftTest, SendsNothingWhenThereIsNothingToReport) {
  emit();  // nothing changed

  // From here on there is a change to report, so each later call stays silent for its own reason
  // and not for lack of a diff.
  repo_.write("main.go", "package other\n");
  emit(nullptr);  // no signer

  state::SessionState unstarted = session_;
  unstarted.headRefAtStart.clear();
  emitTemperDrift(kSession, "claude-code", &signer_, unstarted);

  session_.headRefAtStart = "0123456789abcdef0123456789abcdef01234567";  // gone
  emit();

  // Comes last, because without git the earlier cases would be silent for this reason instead of
  // their own.
  env_.set("PATH", (env_.root() / "empty").string());  // no git
  session_.headRefAtStart = repo_.start();
  emit();

  // Checked once for all five calls: nothing reached the engine, and nothing was put aside for a
  // later delivery.
  EXPECT_TRUE(signalsSeen().empty());
  EXPECT_TRUE(spool::List(env_.dataDir(), 0).value_or(std::vector<spool::Pending>{}).empty());
}

}  // namespace
}  // namespace veze::temper
