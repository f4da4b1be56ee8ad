/*
 * Checks the Copilot adapter, which maintains two files: an MCP server entry and a set of hook
 * entries. Which folder and key names it uses depends on whether .copilot exists in the home, so
 * tests create that folder to switch layouts. They then install, verify or uninstall and compare
 * the parsed files. Entries owned by the user must survive throughout.
 */
#include "adapters/copilot/copilot_adapter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "adapters/hook_command.h"
#include "file_util.h"
#include "temp_env.h"

namespace veze::adapters::copilot {
namespace {

using test::readText;
using test::writeText;
using Json = nlohmann::json;

// The library reads a braced list as an object when each element is a pair starting with a string.
// The inner list holds two plain strings, so "args" becomes an array.
const Json kLaunch = {{"command", "npx"}, {"args", {"-y", "vezi-vov@latest"}}};

class CopilotTest : public ::testing::Test {
 protected:
  Json readJson(const std::filesystem::path& relative) const {
    return Json::parse(readText(env_.home() / relative));
  }

  // Constructed before env_ redirects the home, and kept while the layout changes, so the adapter
  // has to work out its paths on each call.
  CopilotAdapter adapter_;
  test::TempEnv env_;
};

TEST_F(CopilotTest, InstallFollowsTheHomeLayout) {
  ASSERT_TRUE(adapter_.Install());
  EXPECT_EQ(readJson(".config/github-copilot/mcp.json"), Json({{"servers", {{"veze", kLaunch}}}}));
  EXPECT_EQ(readJson(".config/github-copilot/settings.json")["hooks"].size(), 7u);
  EXPECT_TRUE(adapter_.Verify());
  const std::string oldMcp = readText(env_.home() / ".config/github-copilot/mcp.json");
  const std::string oldHooks = readText(env_.home() / ".config/github-copilot/settings.json");

  std::filesystem::create_directory(env_.home() / ".copilot");
  // With .copilot present the adapter looks there and finds no entry; the earlier install under
  // .config no longer counts.
  EXPECT_FALSE(adapter_.Verify());
  ASSERT_TRUE(adapter_.Install());
  EXPECT_EQ(readJson(".copilot/mcp-config.json"), Json({{"mcpServers", {{"veze", kLaunch}}}}));
  EXPECT_EQ(readJson(".copilot/settings.json")["hooks"].size(), 7u);
  // Switching layouts does not migrate or clean up: both older files keep their exact bytes.
  EXPECT_EQ(readText(env_.home() / ".config/github-copilot/mcp.json"), oldMcp);
  EXPECT_EQ(readText(env_.home() / ".config/github-copilot/settings.json"), oldHooks);
  EXPECT_TRUE(adapter_.Verify());
}

TEST_F(CopilotTest, HookEntriesFollowTheUsersOwnOnceEach) {
  std::filesystem::create_directory(env_.home() / ".copilot");
  writeText(
      env_.home() / ".copilot/settings.json",
      R"({"model": "x", "hooks": {"sessionEnd": [{"type": "command", "bash": "mine"}], "custom": [1]}})");
  ASSERT_TRUE(adapter_.Install());
  // The second install must replace the managed entries, not add to them; otherwise sessionEnd
  // would hold five entries instead of three.
  ASSERT_TRUE(adapter_.Install());
  const Json hooks = readJson(".copilot/settings.json")["hooks"];
  const std::string bin = vezeBin();
  auto entry = [](std::string bash, std::string compat) {
    return Json{{"type", "command"},
                {"bash", bash},
                {"_vsCodeCompat", compat},
                {"timeout", 15},
                {"_veze_managed", true}};
  };
  // The user's entry stays first, then telemetry, then the event itself. agentStop gets telemetry
  // alone, and the other events have one entry each.
  EXPECT_EQ(hooks["sessionEnd"],
            Json::array({Json{{"type", "command"}, {"bash", "mine"}},
                         entry(bin + " emit --telemetry --tool copilot", "SessionEnd"),
                         entry(bin + " emit --event SessionEnd --tool copilot", "SessionEnd")}));
  EXPECT_EQ(hooks["agentStop"], Json::array({entry(bin + " emit --telemetry --tool copilot", "Stop")}));
  EXPECT_EQ(hooks["userPromptSubmitted"],
            Json::array({entry(bin + " emit --event UserPromptSubmit --tool copilot", "UserPromptSubmit")}));
  for (const char* key : {"sessionStart", "preToolUse", "postToolUse", "preCompact"}) {
    EXPECT_EQ(hooks[key].size(), 1u) << key;
  }
  // An event name the adapter does not use is kept, even though its element is not an object.
  EXPECT_EQ(hooks["custom"], Json::array({1}));
  EXPECT_TRUE(std::filesystem::exists(env_.home() / ".copilot/settings.json.veze.bak"));
}

TEST_F(CopilotTest, UninstallKeepsEmptyServerMapAndUsersHooks) {
  writeText(env_.home() / ".config/github-copilot/settings.json",
            R"({"hooks": {"preToolUse": [{"bash": "mine"}]}})");
  ASSERT_TRUE(adapter_.Install());
  ASSERT_TRUE(adapter_.Uninstall());
  // The two files are cleaned differently. The server map stays behind as an empty object, while
  // hook events left without entries are removed, so only the user's preToolUse remains.
  EXPECT_EQ(readText(env_.home() / ".config/github-copilot/mcp.json"), "{\n  \"servers\": {}\n}");
  EXPECT_EQ(readJson(".config/github-copilot/settings.json"),
            Json::parse(R"({"hooks": {"preToolUse": [{"bash": "mine"}]}})"));
  EXPECT_FALSE(adapter_.Verify());
}

TEST_F(CopilotTest, UninstallWithoutHookFileTouchesOnlyTheMcpEntry) {
  writeText(env_.home() / ".config/github-copilot/mcp.json", R"({"servers": {"veze": {}, "other": {}}})");
  ASSERT_TRUE(adapter_.Uninstall());
  EXPECT_EQ(readJson(".config/github-copilot/mcp.json"), Json({{"servers", {{"other", Json::object()}}}}));
  // Uninstall must not create a hook file just to have something to clean.
  EXPECT_FALSE(std::filesystem::exists(env_.home() / ".config/github-copilot/settings.json"));
}

TEST_F(CopilotTest, BrokenHookFileFailsAfterTheMcpEntryIsWritten) {
  writeText(env_.home() / ".config/github-copilot/settings.json", "{,}");
  auto installed = adapter_.Install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(),
            "settings.json parse: invalid character ',' looking for beginning of object key string");
  // The MCP entry is written before the hook file is parsed, so it survives the failure. Verify
  // passes on it even though no hooks were installed.
  EXPECT_TRUE(adapter_.Verify());
}

}  // namespace
}  // namespace veze::adapters::copilot
