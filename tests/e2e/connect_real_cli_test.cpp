// The hooks that `veze connect` writes, run by the real Claude Code and
// Copilot CLIs in headless sessions against the scripted model: every hook
// line starts veze and reaches the engine, and no tool records a failed
// hook.
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/deployment.h"
#include "file_util.h"
#include "install_path.h"
#include "real_cli.h"

namespace veze::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class ConnectRealCliTest : public RealCliTest {
 protected:
  void SetUp() override {
    RealCliTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The scripted model asks to read it; a missing file would end the
    // tool call in PostToolUseFailure instead of PostToolUse.
    writeText(work() / "README.md", "scratch\n");
    veze_ = placeVezeAtOddPath(env_.root());
  }

  void connect(const std::string& tool) {
    auto run = runProcess({veze_.string(), "connect", tool});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The hook lines themselves must select the file keystore.
  static EnvChanges withoutKeystore() { return {{"VEZE_KEYSTORE", std::nullopt}}; }

  std::multiset<std::string> signalTypes(std::string_view tool) const {
    std::multiset<std::string> types;
    for (const auto& request : engine_.requests()) {
      if (!request.accepted || request.path != "/signal") continue;
      Json signal = Json::parse(request.body);
      EXPECT_EQ(signal["tool"], tool);
      types.insert(signal["signal_type"].get<std::string>());
    }
    return types;
  }

  struct HookRun {
    std::string event;
    std::string command;
    std::string status;
  };
  std::string claudeDebugLog() const { return readText(env_.home() / ".claude" / "debug" / "latest"); }
  // Claude Code's debug log has one line per hook run:
  //   Hooks: PreToolUse:Read [<command>] finished with status 0 (585ms)
  //   SessionEnd:other [<command>] completed with status 0
  static std::vector<HookRun> hookRuns(const std::string& log) {
    const std::regex finished(
        R"(\[DEBUG\] (?:Hooks: )?(\w+)\S* \[(.*)\] (?:finished|completed) with status (\d+))");
    std::vector<HookRun> runs;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), finished); it != std::sregex_iterator();
         ++it) {
      runs.push_back({(*it)[1], (*it)[2], (*it)[3]});
    }
    return runs;
  }

  fs::path veze_;
};

TEST_F(ConnectRealCliTest, ClaudeCodeRunsEveryHookLineConnectWrote) {
  connect("claude-code");
  auto run = runClaude({"-p", std::string(kPrompt), "--output-format", "json", "--debug"}, withoutKeystore());
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

  const std::string log = claudeDebugLog();
  std::set<std::string> events;
  std::size_t eventRuns = 0;
  for (const HookRun& hook : hookRuns(log)) {
    SCOPED_TRACE(hook.command);
    EXPECT_TRUE(hook.command.starts_with("VEZE_KEYSTORE=file:// '"));
    EXPECT_EQ(hook.status, "0");
    events.insert(hook.event);
    eventRuns += hook.command.find(" emit --event ") != std::string::npos;
  }
  for (const char* event :
       {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop", "SessionEnd"}) {
    EXPECT_TRUE(events.contains(event)) << event << " never ran";
  }
  // Errors Claude Code recorded for a hook, apart from its verdict on the
  // answer emit prints (the engine's reply, whose "decision" values it
  // does not know): that answer is emit's, not the hook line's.
  const std::regex hookError(R"(\[ERROR\] "Hook (\w+)[^"]*error: [^\n]*)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), hookError); it != std::sregex_iterator();
       ++it) {
    const std::string line = (*it)[0];
    if (line.find("Hook JSON output validation failed") != std::string::npos) continue;
    ADD_FAILURE() << line.substr(0, 400);
  }
  // Hooks that run at exit report failures on standard error, with the same
  // exception for Claude Code's verdict on emit's answer.
  for (std::size_t start = 0, end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line = std::string_view(run.err).substr(start, end - start);
    if (line.find(" failed: ") == std::string_view::npos) continue;
    if (line.find("Hook JSON output validation failed") != std::string_view::npos) continue;
    ADD_FAILURE() << line;
  }
  const auto types = signalTypes("claude-code");
  EXPECT_EQ(types.size(), eventRuns);
  for (const char* type : {"session-start", "user-prompt", "post-tool", "session-end"}) {
    EXPECT_TRUE(types.contains(type)) << type;
  }
}

// With the engine refusing every signal, each hook still answers at once
// and keeps its signal with the failed attempt on record; the flush that
// follows each answer runs in a detached helper that Claude Code does not
// wait for.
TEST_F(ConnectRealCliTest, ClaudeCodeSessionWithTheEngineDownKeepsEverySignal) {
  for (std::string_view host : {config::kEngineHost, config::kApexHost, config::kApiHost}) {
    engine_.failOn(std::string(host), "", devengine::Failure::Status(503, "down"));
  }
  connect("claude-code");
  auto run = runClaude({"-p", std::string(kPrompt), "--output-format", "json", "--debug"}, withoutKeystore());
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

  std::size_t eventRuns = 0;
  for (const HookRun& hook : hookRuns(claudeDebugLog())) {
    SCOPED_TRACE(hook.command);
    EXPECT_EQ(hook.status, "0");
    eventRuns += hook.command.find(" emit --event ") != std::string::npos;
  }
  EXPECT_GT(eventRuns, 0u);
  // Later hooks replay earlier signals: each has one attempt or more.
  std::size_t signals = 0;
  for (const auto& file : fs::directory_iterator(env_.dataDir() / "spool" / "pending")) {
    const Json entry = Json::parse(readText(file.path()));
    if (entry["kind"] != "signal") continue;
    ++signals;
    EXPECT_GE(entry["attempts"].get<int>(), 1) << file.path();
    EXPECT_TRUE(entry.contains("last_error")) << file.path();
  }
  EXPECT_EQ(signals, eventRuns);
}

TEST_F(ConnectRealCliTest, CopilotRunsTheHookEntriesConnectWrote) {
  fs::create_directories(env_.home() / ".copilot");
  connect("copilot");
  auto run = runCopilot({"-p", std::string(kPrompt), "--allow-all-tools"}, withoutKeystore());
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  // A failing preToolUse hook makes Copilot deny the tool call.
  EXPECT_EQ(run.out.find("Denied by preToolUse hook"), std::string::npos) << run.out;

  const auto types = signalTypes("copilot");
  for (const char* type : {"session-start", "user-prompt", "post-tool", "session-end"}) {
    EXPECT_TRUE(types.contains(type)) << type;
  }
  for (const auto& entry : fs::directory_iterator(env_.home() / ".copilot" / "logs")) {
    EXPECT_EQ(readText(entry.path()).find("Hook command failed"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace veze::test
