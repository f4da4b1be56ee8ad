// The hooks that `veze connect` writes, run by the real Claude Code and
// Copilot CLIs in headless sessions against the scripted model: every hook
// line starts veze and reaches the engine, and no tool records a failed
// hook. The CLIs come from scripts/ai-clis.sh; without them (or without
// node) these tests skip.
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_engine.h"
#include "file_util.h"
#include "install_path.h"
#include "process_runner.h"
#include "scripted_model.h"
#include "temp_env.h"

namespace veze::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kPrompt = "List the files here, then say done.";

class ConnectRealCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { binDir_ = new fs::path(aiCliBinDir()); }
  static void TearDownTestSuite() { delete binDir_; }

  void SetUp() override {
    if (!fs::exists(*binDir_ / "claude") || !fs::exists(*binDir_ / "copilot")) {
      GTEST_SKIP() << "AI CLIs not installed in " << binDir_->string() << " (run scripts/ai-clis.sh)";
    }
    if (!nodeAvailable()) GTEST_SKIP() << "node not found";
    provisionTestBundle(env_);
    model_.emplace(env_.root());
    ASSERT_NE(model_->port(), 0) << "scripted model did not start";
    // The scripted model asks to read it; a missing file would end the
    // tool call in PostToolUseFailure instead of PostToolUse.
    writeText(work() / "README.md", "scratch\n");
    veze_ = placeVezeAtOddPath(env_.root());
  }

  fs::path work() const { return env_.root() / "work"; }

  void connect(const std::string& tool) {
    auto run = runProcess({veze_.string(), "connect", tool});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  RunResult runCli(const std::string& name, std::vector<std::string> args,
                   std::vector<std::pair<std::string, std::optional<std::string>>> env) {
    args.insert(args.begin(), (*binDir_ / name).string());
    RunOptions options;
    // The hook lines themselves must select the file keystore.
    env.emplace_back("VEZE_KEYSTORE", std::nullopt);
    options.env = std::move(env);
    options.workingDir = work();
    options.timeout = std::chrono::seconds(180);
    return runProcess(args, options);
  }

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

  static fs::path* binDir_;
  TempEnv env_;
  FakeEngine engine_;
  std::optional<ScriptedModel> model_;
  fs::path veze_;
};

fs::path* ConnectRealCliTest::binDir_ = nullptr;

TEST_F(ConnectRealCliTest, ClaudeCodeRunsEveryHookLineConnectWrote) {
  connect("claude-code");
  auto run = runCli("claude", {"-p", std::string(kPrompt), "--output-format", "json", "--debug"},
                    {{"ANTHROPIC_BASE_URL", model_->baseUrl()},
                     {"ANTHROPIC_API_KEY", "sk-scripted"},
                     {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

  // Claude Code's debug log has one line per hook run:
  //   Hooks: PreToolUse:Read [<command>] finished with status 0 (585ms)
  //   SessionEnd:other [<command>] completed with status 0
  const std::string log = readText(env_.home() / ".claude" / "debug" / "latest");
  const std::regex finished(
      R"(\[DEBUG\] (?:Hooks: )?(\w+)\S* \[(.*)\] (?:finished|completed) with status (\d+))");
  std::set<std::string> events;
  std::size_t eventRuns = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), finished); it != std::sregex_iterator(); ++it) {
    const std::string command = (*it)[2];
    const bool eventLine = command.find(" emit --event ") != std::string::npos;
    SCOPED_TRACE(command);
    EXPECT_TRUE(command.starts_with("VEZE_KEYSTORE=file:// '"));
    EXPECT_EQ((*it)[3], "0");
    events.insert((*it)[1]);
    eventRuns += eventLine;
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

TEST_F(ConnectRealCliTest, CopilotRunsTheHookEntriesConnectWrote) {
  fs::create_directories(env_.home() / ".copilot");
  connect("copilot");
  auto run = runCli("copilot", {"-p", std::string(kPrompt), "--allow-all-tools"},
                    {{"COPILOT_OFFLINE", "true"},
                     {"COPILOT_PROVIDER_BASE_URL", model_->baseUrl() + "/v1"},
                     {"COPILOT_PROVIDER_TYPE", "openai"},
                     {"COPILOT_PROVIDER_API_KEY", "sk-scripted"},
                     {"COPILOT_MODEL", "gpt-4.1"}});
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
