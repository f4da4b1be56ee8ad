// `veze emit` while the engine is silent, refusing or dropping connections:
// the hook answers within its budget with exit status 0, and no signal of a
// hook, answered or killed, is lost from the spool.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "blackhole.h"
#include "config/deployment.h"
#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::test {
namespace {

constexpr std::string_view kSession = "9c2f1e6a-4b7d-4e3a-8f21-5d0c7a9b3e14";

std::string promptHook(const std::string& prompt) {
  return nlohmann::json(
             {{"session_id", kSession}, {"hook_event_name", "UserPromptSubmit"}, {"prompt", prompt}})
      .dump();
}

class HookOutageTest : public ::testing::Test {
 protected:
  void SetUp() override { provisionTestBundle(env_); }

  // The port travels in the environment, so it affects only hooks started after this call.
  void pointAt(int port) { env_.set("VEZE_DEV_CONNECT_TO", "127.0.0.1:" + std::to_string(port)); }

  // The default timeout is generous, so a hook normally ends by itself; a test passes a short one
  // to have the hook killed midway.
  RunResult emit(const std::string& prompt, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    RunOptions options;
    options.stdinBytes = promptHook(prompt);
    options.timeout = timeout;
    return runVeze({"emit"}, options);
  }

  // Ten entries queued by earlier hooks, all due.
  void queueDueEntries() {
    for (int i = 0; i < 10; ++i) {
      // The letter cycles from a to f, so entries 0 and 6 share the same 64 characters, and the
      // index at the end keeps their ids distinct. The body is plain text, not JSON, which lets
      // spooledPrompts tell these entries from real signals.
      nlohmann::json entry = {{"id", std::string(64, 'a' + i % 6) + std::to_string(i)},
                              {"kind", "signal"},
                              {"method", "POST"},
                              {"path", "/signal"},
                              {"session_id", kSession},
                              {"body_b64", base64Encode("queued-" + std::to_string(i))},
                              {"created_at", "2025-01-01T00:00:0" + std::to_string(i) + "Z"},
                              {"attempts", 1},
                              {"last_attempt_at", "2025-01-01T00:00:10Z"}};
      writeText(pendingDir() / ("due-" + std::to_string(i) + ".json"), entry.dump());
    }
  }

  std::filesystem::path pendingDir() { return env_.dataDir() / "spool" / "pending"; }

  // The prompts of the signals waiting in the spool.
  std::multiset<std::string> spooledPrompts() {
    // A multiset keeps duplicates, so a prompt that was queued twice shows up in a comparison.
    std::multiset<std::string> prompts;
    if (!std::filesystem::exists(pendingDir())) return prompts;
    for (const auto& file : std::filesystem::directory_iterator(pendingDir())) {
      if (file.path().extension() != ".json") continue;
      const auto entry = nlohmann::json::parse(readText(file.path()));
      const auto body = base64Decode(entry["body_b64"].get<std::string>()).value();
      // With exceptions turned off, a body that is not JSON gives a discarded value, which is not
      // an object. This is how the "queued-" entries are passed over.
      const auto packet = nlohmann::json::parse(body, nullptr, false);
      if (packet.is_object()) prompts.insert(packet["payload"]["prompt"].get<std::string>());
    }
    return prompts;
  }
  std::size_t pendingCount() {
    std::size_t count = 0;
    // The directory must exist by now, because the iterator throws if it does not.
    for (const auto& file : std::filesystem::directory_iterator(pendingDir()))
      count += file.path().extension() == ".json";
    return count;
  }

  TempEnv env_;
};

const std::string kNeutral(
    R"({"combined_score":0,"context_pct":0,"decision":"log","gate":null,"guidance":null,)"
    R"("intervention_type":"none","nudge":null,"outcome_id":null,"reason":"agent-spooled","rule_type":null,)"
    R"("session_phase":"active","threshold":0.65,"token_budget":30000,"tokens_used":0})");

TEST_F(HookOutageTest, SilentEngineAnswersNeutrallyAndLaterHooksStayOffTheNetwork) {
  devengine::Blackhole blackhole;
  pointAt(blackhole.start().value());
  queueDueEntries();

  const RunResult first = emit("first");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, kNeutral);
  EXPECT_EQ(first.err, "");
  const int probes = blackhole.accepted();
  // The first hook opens three connections before it gives up, and it leaves engine-silence.json
  // behind for the hooks after it.
  EXPECT_EQ(probes, 3);
  EXPECT_TRUE(std::filesystem::exists(env_.dataDir() / "engine-silence.json"));

  const RunResult second = emit("second");
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, kNeutral);
  // The second hook finds that file and opens no connection at all, so it does not wait for the
  // silent engine again.
  EXPECT_EQ(blackhole.accepted(), probes);
  // The ten entries queued beforehand plus one signal from each of the two hooks: nothing was
  // dropped to make room or save time.
  EXPECT_EQ(pendingCount(), 12u);
  EXPECT_THAT(spooledPrompts(), ::testing::ElementsAre("first", "second"));
}

TEST_F(HookOutageTest, HookKilledWhileTalkingToTheEngineLeavesItsSignalQueued) {
  devengine::Blackhole blackhole;
  pointAt(blackhole.start().value());
  queueDueEntries();
  // The three delays stop the hook at different stages of its wait. Each has to be shorter than
  // the time a hook spends on a silent engine, or there is nothing left to kill.
  for (int millis : {1500, 3000, 4500}) {
    std::filesystem::remove(env_.dataDir() / "engine-silence.json");  // every hook probes
    const std::string prompt = "killed after " + std::to_string(millis) + " ms";
    const RunResult run = emit(prompt, std::chrono::milliseconds(millis));
    // This shows the hook really was cut off; one that finished in time would prove nothing about
    // being killed.
    EXPECT_TRUE(run.timedOut) << prompt;
    // Signals from earlier rounds are still in the spool, so the count is taken for this prompt
    // alone.
    EXPECT_EQ(spooledPrompts().count(prompt), 1u) << prompt;
  }
}

TEST_F(HookOutageTest, SixtyFourConcurrentHooksLoseNothing) {
  struct Case {
    const char* name;
    bool engineUp;
  };
  for (const Case c : {Case{"engine silent", false}, Case{"engine up", true}}) {
    SCOPED_TRACE(c.name);
    // Both cases use the same data directory, so the spool and the silence file are cleared to
    // keep the first case out of the second.
    std::filesystem::remove_all(env_.dataDir() / "spool");
    std::filesystem::remove(env_.dataDir() / "engine-silence.json");
    devengine::Blackhole blackhole;
    std::optional<FakeEngine> engine;
    if (c.engineUp) {
      engine.emplace();
    } else {
      pointAt(blackhole.start().value());
    }

    // The vector has its full size before any thread starts, so each thread writes to its own
    // element and needs no lock.
    std::vector<RunResult> runs(64);
    std::vector<std::thread> hooks;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      // The index is captured by value because the loop changes it while the threads run.
      hooks.emplace_back([&, i] { runs[i] = emit("hook " + std::to_string(i)); });
    }
    for (auto& hook : hooks) hook.join();

    std::multiset<std::string> expected;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].exitCode, 0) << runs[i].err;
      EXPECT_EQ(runs[i].out.empty(), false);
      expected.insert("hook " + std::to_string(i));
    }
    if (!c.engineUp) {
      // With the engine silent nothing can be delivered, so every prompt must be in the spool
      // exactly once.
      EXPECT_EQ(spooledPrompts(), expected);
      continue;
    }
    // A set is used because a signal may reach the engine more than once, or be delivered and
    // still be in the spool. The check is that none is missing, not that each arrived once.
    std::set<std::string> delivered;
    for (const auto& request : engine->requests()) {
      // The fallbacks carry the path under "/engine/v1".
      if (request.accepted && request.path.ends_with("/signal")) {
        delivered.insert(nlohmann::json::parse(request.body)["payload"]["prompt"].get<std::string>());
      }
    }
    for (const std::string& prompt : spooledPrompts()) delivered.insert(prompt);
    EXPECT_EQ(delivered, std::set<std::string>(expected.begin(), expected.end()));
  }
}

TEST_F(HookOutageTest, PrimaryDroppingTheSignalAfterReadingItHandsItToTheNextBase) {
  FakeEngine engine;
  // The engine reads the whole signal before closing the connection, so the hook cannot tell
  // whether it was processed and has to send it to the next base.
  engine.failOn(std::string(config::kEngineHost), "/signal", devengine::Failure::DropAfterRead());
  const RunResult run = emit("dropped once");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // This is the engine's own default reply, so the answer came from a fallback and not from veze's
  // neutral text.
  EXPECT_EQ(run.out, devengine::signalReply());
  EXPECT_TRUE(spooledPrompts().empty());
  // The engine answers a reused nonce with 401, so this also shows that no request was refused as
  // a replay.
  for (const auto& request : engine.requests()) EXPECT_NE(request.status, 401) << request.path;
}

}  // namespace
}  // namespace veze::test
