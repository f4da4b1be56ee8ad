// `veze connect` and the post-update repair run as a user and the daemon
// run them, and the hook lines they write run as the tools run them.
#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_engine.h"
#include "file_util.h"
#include "install_path.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::test {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kSession = "3f0c2d9e-5a41-4c7b-9e12-6b8d0f4a2c57";

// Each test gets a fresh environment, so what connect writes in one test is not seen by another.
// No engine runs here unless the test starts one itself.
class ConnectE2ETest : public ::testing::Test {
 protected:
  TempEnv env_;
};

TEST_F(ConnectE2ETest, ConnectOneToolReportsOneLineOrFails) {
  struct Case {
    std::string tool;
    int exitCode;
    std::string out;
    std::string errTail;  // the message the command fails with
  };
  // The last two rows show that a tool id has to match exactly: "ALL" is not taken for "all", nor
  // "claude" for "claude-code". The cases run in order against the same home directory.
  const std::vector<Case> cases = {
      {"claude-code", 0, "connected: claude-code (capturing \u00b7 Rail 1 hooks)\n", ""},
      {"cursor", 0,
       "connected: cursor (mcp-only \u00b7 Rail 4 MCP tool call; telemetry only if the model calls VEZE)\n",
       ""},
      {"vscode", 1, "", "vscode installed but not verified: adapter not verified\n"},
      {"ALL", 1, "", "veze: unknown tool adapter ALL\n"},
      {"claude", 1, "", "veze: unknown tool adapter claude\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    auto run = runVeze({"connect", c.tool});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
    // An empty errTail is a check of its own: a successful connect must print nothing on standard
    // error.
    if (c.errTail.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      // Only the ending is compared, so text printed ahead of the message does not matter.
      EXPECT_TRUE(run.err.ends_with(c.errTail)) << run.err;
    }
  }
}

TEST_F(ConnectE2ETest, ConnectAllListsEveryAdapterAndTheFailures) {
  auto run = runVeze({"connect", "all"});
  // Adapters that fail do not change the exit status here, whereas connecting vscode by itself
  // exits with 1.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("  \u2713 claude-code (streaming)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  \u2713 aider (manual)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  \u2717 zed: installed but not verified (adapter not verified)\n"),
            std::string::npos);
  // One line per registered adapter, then the summary.
  EXPECT_EQ(std::ranges::count(run.out, '\n'), 30 + 2);
  // The leading newline ties the match to the start of a line, and searching from the end finds
  // the summary rather than an adapter's own line.
  const std::size_t summary = run.out.rfind("\nfailed: [");
  ASSERT_NE(summary, std::string::npos) << run.out;
  ASSERT_TRUE(run.out.ends_with("]\n"));
  // Without any tool configuration: the five adapters that never verify,
  // and jetbrains, which writes nothing without a JetBrains folder.
  std::set<std::string> failed;
  // The marker is 10 characters long and the closing bracket with its newline adds 2, hence the
  // 12. For a tail of "\nfailed: [a b]\n", 15 characters, the count is 3 and leaves "a b", which
  // the loop splits at whitespace.
  std::istringstream ids(run.out.substr(summary + 10, run.out.size() - summary - 12));
  for (std::string id; ids >> id;) failed.insert(id);
  EXPECT_EQ(failed, (std::set<std::string>{"jetbrains", "neovim", "pi", "powershell", "vscode", "zed"}));
  EXPECT_TRUE(std::filesystem::exists(env_.home() / ".claude/settings.json"));
  EXPECT_TRUE(std::filesystem::exists(env_.home() / ".config/github-copilot/mcp.json"));

  // A second run meets the files the first one wrote and must still report the same result for
  // each adapter.
  auto second = runVeze({"connect", "all"});
  EXPECT_EQ(second.out, run.out);
}

TEST_F(ConnectE2ETest, CustomStatusLineSurvivesWithFourWarningLines) {
  const std::string mine = R"({"statusLine": {"type": "command", "command": "my-line"}})";
  writeText(env_.home() / ".claude/settings.json", mine);
  auto run = runVeze({"connect", "claude-code"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err,
            "warning: a custom statusLine is already configured in ~/.claude/settings.json\n"
            "  VEZE hooks are active, but the VEZE status indicator was not installed.\n"
            "  To show VEZE status: set statusLine.type=\"command\" and\n"
            "  statusLine.command=\"veze status --inline\" in ~/.claude/settings.json\n");
  EXPECT_EQ(Json::parse(readText(env_.home() / ".claude/settings.json"))["statusLine"]["command"], "my-line");
  // The backup is compared as raw text, so it has to hold the user's original bytes and not the
  // same JSON written out again.
  EXPECT_EQ(readText(env_.home() / ".claude/settings.json.veze.bak"), mine);
}

TEST_F(ConnectE2ETest, PostUpdateRepairReportsOnStandardError) {
  auto run = runVeze({"_post-update-repair"});
  // The repair exits with 0 even though it reports failures, and it leaves standard output empty.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("veze: refreshing tool adapters...\n  ")) << run.err;
  EXPECT_NE(run.err.find("\nveze: adapter refresh completed with failures: ["), std::string::npos) << run.err;
}

// Every command line under the managed entries of a hook settings file.
std::vector<std::string> managedCommands(const Json& hooks, std::string_view commandKey) {
  std::vector<std::string> commands;
  for (const auto& [event, list] : hooks.items()) {
    for (const Json& entry : list) {
      // Entries without the marker belong to the user and are left out; a missing marker counts as
      // false.
      if (!entry.value("_veze_managed", false)) continue;
      if (entry.contains("hooks")) {
        // In the nested layout the command is under "command" whatever commandKey says; the key
        // matters just for flat entries, such as "bash" for Copilot.
        for (const Json& hook : entry["hooks"]) commands.push_back(hook["command"]);
      } else {
        commands.push_back(entry[std::string(commandKey)]);
      }
    }
  }
  return commands;
}

TEST_F(ConnectE2ETest, HookLinesFromAnOddInstallPathReachTheEngine) {
  FakeEngine engine;
  provisionTestBundle(env_);
  // The install path holds a space, a single quote and a literal $HOME, so a hook line that quotes
  // it badly would be split or expanded by the shell.
  const auto veze = placeVezeAtOddPath(env_.root());
  struct Tool {
    std::string id;
    std::filesystem::path settings;
    std::string commandKey;
  };
  for (const Tool& tool : {Tool{"claude-code", ".claude/settings.json", "command"},
                           Tool{"copilot", ".config/github-copilot/settings.json", "bash"}}) {
    SCOPED_TRACE(tool.id);
    auto connect = runProcess({veze.string(), "connect", tool.id});
    ASSERT_EQ(connect.exitCode, 0) << connect.err;
    const auto commands =
        managedCommands(Json::parse(readText(env_.home() / tool.settings))["hooks"], tool.commandKey);
    ASSERT_FALSE(commands.empty());
    // The engine keeps its requests across both tools, so the count for this tool starts from
    // here.
    const std::size_t before = engine.requests().size();
    std::size_t eventLines = 0;
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      // Inside single quotes the shell leaves $HOME alone. The quote in o'neil is written by
      // closing the string, adding an escaped quote and opening it again.
      EXPECT_TRUE(command.starts_with("VEZE_KEYSTORE=file:// '" + env_.root().string() +
                                      "/My Tools/o'\\''neil $HOME/veze' emit "));
      eventLines += command.find(" --event ") != std::string::npos;
      RunOptions options;
      // The input names no hook event, so a line can get it only from its own --event flag.
      options.stdinBytes = Json{{"session_id", kSession}, {"cwd", env_.root().string()}}.dump();
      auto hook = runProcess({"/bin/sh", "-c", command}, options);
      // The shell found and started veze as one word (127: not found, 126: not executable).
      EXPECT_NE(hook.exitCode, 127) << hook.err;
      EXPECT_NE(hook.exitCode, 126) << hook.err;
      // Lines without --event are required only to start, so other exit statuses are accepted from
      // them.
      if (command.find(" --event ") != std::string::npos) {
        EXPECT_EQ(hook.exitCode, 0) << hook.err;
      }
    }
    std::size_t signals = 0;
    const auto requests = engine.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (requests[i].accepted && requests[i].path == "/signal") {
        ++signals;
        EXPECT_EQ(Json::parse(requests[i].body)["tool"], tool.id);
      }
    }
    // Equality catches both a lost signal and one that was sent twice.
    EXPECT_EQ(signals, eventLines);
  }
}

}  // namespace
}  // namespace veze::test
