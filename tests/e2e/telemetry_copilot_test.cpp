// Copilot sessions as their hooks and the detached finaliser see them: turns
// found by session id, one refinalize signal per ended session, and the
// backfill sweep's limits.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::test {
namespace {

namespace fs = std::filesystem;

// Feeds Copilot session logs to the built binary and reads back from the fake engine what it sent.
// A test writes events.jsonl files under the temporary home, runs the hook or the finaliser, and
// then looks at the accepted requests. Marker files in the data directory carry state from one run
// to the next: a marked session is not finalised again.
constexpr std::string_view kSession = "aa8b2d8b-e828-427e-8fd0-43a46763cc32";

std::string recordedLog() {
  return readText(fs::path(VEZE_SOURCE_DIR) / "tests/telemetry/testdata/copilot-events.jsonl");
}

// Builds a log of one shutdown event. The extra braces around the model entry matter:
// nlohmann::json makes an object from a list whose elements are all pairs starting with a string,
// so the model name becomes the key of its metrics.
std::string shutdownLog(std::string_view model, int input) {
  return nlohmann::json{{"type", "session.shutdown"},
                        {"data",
                         {{"currentModel", model},
                          {"modelMetrics",
                           {{model,
                             {{"requests", {{"count", 1}}},
                              {"usage", {{"inputTokens", input}, {"outputTokens", 2}}}}}}}}}}
             .dump() +
         "\n";
}

class TelemetryCopilotTest : public ::testing::Test {
 protected:
  void SetUp() override { provisionTestBundle(env_); }

  fs::path logOf(std::string_view session) const {
    return env_.home() / ".copilot" / "session-state" / session / "events.jsonl";
  }
  fs::path markers() const { return env_.dataDir() / "copilot-backfill"; }

  RunResult veze(std::vector<std::string> args, const std::string& stdinBytes = "") {
    RunOptions options;
    options.stdinBytes = stdinBytes;
    return runVeze(args, options);
  }

  // Collects from all requests since the test began, so a second run adds to the signals of the
  // first. Rejected requests are skipped before their bodies are parsed.
  std::vector<nlohmann::json> refinalized() const {
    std::vector<nlohmann::json> out;
    for (const auto& request : engine_.requests()) {
      if (!request.accepted || request.path != "/signal") continue;
      auto signal = nlohmann::json::parse(request.body);
      if (signal["signal_type"] == "session-refinalize") out.push_back(signal);
    }
    return out;
  }

  std::size_t telemetryPosts() const {
    std::size_t count = 0;
    for (const auto& request : engine_.requests()) count += request.accepted && request.path == "/telemetry";
    return count;
  }

  TempEnv env_;
  FakeEngine engine_;
};

TEST_F(TelemetryCopilotTest, FinaliserSendsTheShutdownUsageOnceAndMarksTheSession) {
  writeText(logOf(kSession), recordedLog());

  auto first = veze({"_finalize-copilot", "--session", std::string(kSession)});
  // The repeat finds the marker left by the first run and still exits with 0, but sends nothing,
  // hence the single signal below.
  auto second = veze({"_finalize-copilot", "--session", std::string(kSession)});

  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out + first.err, "");
  EXPECT_EQ(second.exitCode, 0) << second.err;
  auto signals = refinalized();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0]["session_id"], kSession);
  EXPECT_EQ(signals[0]["tool"], "copilot");
  // Both sides are parsed JSON, so key order and blanks do not matter.
  EXPECT_EQ(signals[0]["payload"], nlohmann::json::parse(R"({"refinalize":true,"primary_model":"gpt-4.1",
      "models":[{"model":"gpt-4.1","input":306,"output":195,"cache_read":154,"cache_write":0,"turns":2}]})"));
  EXPECT_EQ(modeOf(markers() / kSession), 0600u);
  EXPECT_EQ(modeOf(markers()), 0700u);
}

TEST_F(TelemetryCopilotTest, FinaliserNeverLeavesTheSessionStateRoots) {
  // This is where the id ".." would lead: session-state/../events.jsonl is .copilot/events.jsonl.
  // Because a usable log lies there, an id taken as a plain path would produce a signal and fail
  // the test.
  writeText(env_.home() / ".copilot" / "events.jsonl", recordedLog());
  for (const std::string id : {"..", "../", "x/..", "..\\x", "  "}) {
    auto run = veze({"_finalize-copilot", "--session", id});
    EXPECT_EQ(run.exitCode, 0) << id;
  }
  EXPECT_TRUE(refinalized().empty());
}

TEST_F(TelemetryCopilotTest, HookFindsTheLogBySessionAndSweepsUpToThreeOtherSessions) {
  writeText(logOf(kSession), recordedLog());
  // Eligible in name order: s1, s2, s4 (s3 is already marked); s5 and s6
  // are left for a later sweep, "old" ended outside the 48 h window.
  for (const std::string id : {"s1", "s2", "s3", "s4", "s5", "s6", "old"}) {
    writeText(logOf(id), shutdownLog("gpt-5", 10));
  }
  writeText(markers() / "s3", "2026-01-01T00:00:00Z");
  // This has to follow the write, which would set the time back to now. At 49 hours the log is one
  // hour past the window.
  fs::last_write_time(logOf("old"), fs::file_time_type::clock::now() - std::chrono::hours(49));
  const std::string hook = nlohmann::json{{"session_id", kSession}, {"hook_event_name", "Stop"}}.dump();

  auto first = veze({"emit", "--telemetry", "--tool", "copilot"}, hook);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // One post for each of the two turns in the recorded log.
  EXPECT_EQ(telemetryPosts(), 2u);
  std::vector<std::string> swept;
  for (const auto& signal : refinalized()) swept.push_back(signal["session_id"]);
  // The hook's own session is not among them, although its log was found and its turns were sent.
  EXPECT_EQ(swept, (std::vector<std::string>{"s1", "s2", "s4"}));
  EXPECT_TRUE(fs::exists(markers() / ".last-sweep"));

  // A new turn within 90 s sends it but does not sweep again.
  writeText(logOf(kSession),
            recordedLog() +
                R"({"type":"assistant.message","data":{"messageId":"m9","model":"gpt-5","outputTokens":3}})" +
                "\n");
  auto second = veze({"emit", "--telemetry", "--tool", "copilot"}, hook);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // Just the added message m9 is posted, taking the count from 2 to 3; the two earlier turns are
  // not sent again.
  EXPECT_EQ(telemetryPosts(), 3u);
  // A second sweep would have picked up s5 and s6 and made this 5.
  EXPECT_EQ(refinalized().size(), 3u);
}

TEST_F(TelemetryCopilotTest, SessionEndStartsTheDetachedFinaliser) {
  writeText(logOf(kSession), recordedLog());
  const std::string hook = nlohmann::json{{"session_id", kSession}, {"hook_event_name", "SessionEnd"}}.dump();

  auto run = veze({"emit", "--tool", "copilot"}, hook);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The finaliser runs on its own; wait for its marker, within bounds.
  for (int i = 0; i < 300 && !fs::exists(markers() / kSession); ++i) {
    // At most 300 waits of 100 ms, so about 30 s before the check below fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The signals are read as soon as the marker exists, which relies on the finaliser sending its
  // signal before it writes the marker.
  ASSERT_TRUE(fs::exists(markers() / kSession));
  std::vector<std::string> sessions;
  for (const auto& signal : refinalized()) sessions.push_back(signal["session_id"]);
  EXPECT_EQ(sessions, (std::vector<std::string>{std::string(kSession)}));
}

}  // namespace
}  // namespace veze::test
