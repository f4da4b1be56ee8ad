// The session commands run as a person runs them: arguments, exit status,
// exact standard output and error, the record left behind and what the
// engine received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process_runner.h"
#include "session_fixture.h"
#include "sessions/signer.h"

namespace veze::sessions {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

class SessionsCliTest : public SessionFixture {
 protected:
  static test::RunResult veze(const std::vector<std::string>& args, const test::RunOptions& options = {}) {
    return test::runVeze(args, options);
  }
  // A failed command: "Error: " and the message, the usage, the message again.
  static void expectFailure(const test::RunResult& run, const std::string& message) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("Error: " + message + "\nUsage:\n"));
    EXPECT_THAT(run.err, EndsWith("\n" + message + "\n"));
  }
};

TEST_F(SessionsCliTest, SessionPrintsTheIdOrGoQuotedJson) {
  expectFailure(veze({"session", "--json"}), "no active session (run `veze on` first)");

  // The quotes and the tab must come out as \" and \t. The output is compared as text, so the
  // order of the two keys and the closing newline count as well.
  activeSession("fix \"login\"\tform");
  auto plain = veze({"session"});
  auto json = veze({"session", "--json"});

  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out, kSession + "\n");
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out, R"({"session_id":")" + kSession + R"(","goal":"fix \"login\"\tform"})" + "\n");
  EXPECT_EQ(json.err, "");
}

// Four separate arguments become one goal joined by single spaces. The refusal case also shows
// that --session is accepted after the goal words.
TEST_F(SessionsCliTest, SetGoalSendsTheJoinedWordsOrReportsTheRefusal) {
  activeSession();
  auto recorded = veze({"set-goal", "fix", "the", "login", "form"});
  EXPECT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_EQ(recorded.out, "goal recorded for session 3f1c9a2e\n");
  ASSERT_EQ(signalsSeen().size(), 1u);
  EXPECT_EQ(signalsSeen()[0]["payload"], nlohmann::json({{"goal_declared", "fix the login form"}}));

  engine_.setReply("/signal", 400, R"({"error":"bad goal"})");
  expectFailure(veze({"set-goal", "x", "--session", "0d6e2f5a-8c1b-4e7d-9a3f-6b5c4d3e2f10"}),
                R"(engine refused (HTTP 400): {"error":"bad goal"})");
}

TEST_F(SessionsCliTest, PauseTwiceThenRefocus) {
  activeSession("ship the release");

  auto first = veze({"pause"});
  // The extra argument is accepted and has no effect on the outcome.
  auto second = veze({"pause", "ignored"});

  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out, "veze: session paused (3f1c9a2e) — run `veze on` to resume\n");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, "veze: session 3f1c9a2e is already paused\n");
  // Still one signal after two runs, so the second pause sent nothing.
  EXPECT_EQ(signalsSeen().size(), 1u);

  auto refocused = veze({"refocus"});
  EXPECT_EQ(refocused.exitCode, 0);
  EXPECT_EQ(refocused.out, "veze: refocused (3f1c9a2e)\n");
  EXPECT_FALSE(state::LoadSession().state.paused);
  const auto signals = signalsSeen();
  ASSERT_EQ(signals.size(), 2u);
  // Index 1 is the refocus signal, because the pause signal from the first run is still at index
  // 0.
  EXPECT_EQ(signals[1]["payload"], nlohmann::json({{"goal", "ship the release"}}));
}

TEST_F(SessionsCliTest, PauseWithTheEngineDownStillPauses) {
  activeSession();
  test::RunOptions options;
  // Points the child process's engine connections at a local port where the test expects no one to
  // answer.
  options.env = {{"VEZE_DEV_CONNECT_TO", "127.0.0.1:1"}};

  auto run = veze({"pause"}, options);

  EXPECT_EQ(run.exitCode, 0);
  // Only the start of the line is fixed, since the connection error after "err=" can vary. The
  // trouble is reported on standard output, and standard error stays empty.
  EXPECT_THAT(run.out, StartsWith("veze: session paused (3f1c9a2e) — engine unreachable: veze: all engine "
                                  "endpoints failed; last=https://api.veze.localhost/engine/v1/signal err="));
  EXPECT_THAT(run.out, EndsWith("\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(state::LoadSession().state.paused);
}

TEST_F(SessionsCliTest, DoneEndsTheEnvironmentsSessionOrKeepsTheRecordOnFailure) {
  // The two trailing newlines show that the report is passed through without trimming or adding
  // any.
  const std::string report = "{\"summary\":\"done\"}\n\n";
  engine_.setReply("/signal", 200, report);
  test::RunOptions options;
  options.env = {{"VEZE_SESSION_ID", kSession}};
  // No record exists yet, so the session can only come from the environment variable.
  auto ended = veze({"done"}, options);
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(ended.out, report);

  activeSession();
  signalFailsEverywhere(500, "oops");
  // This run gets no options, so the session now comes from the record saved just above, which
  // must survive the failure.
  expectFailure(veze({"done"}),
                "veze: all engine endpoints failed; last=https://api.veze.localhost/engine/v1/signal "
                "http=500 body=oops");
  EXPECT_TRUE(state::LoadSession().active);
}

TEST_F(SessionsCliTest, WithoutCredentialsTheCommandSaysWhatToDo) {
  // With a record in place the commands get past the "no active session" error and reach the
  // missing credentials.
  activeSession();
  removeBundle();
  for (const char* command : {"set-goal", "done"}) {
    expectFailure(veze({command, "x"}), std::string(kNotProvisionedMessage));
  }
}

}  // namespace
}  // namespace veze::sessions
