/*
 * Checks the table-driven adapters that differ only in their config file, container key and
 * whether they can verify. An independent list of expected rows drives the tests: each row's
 * adapter is installed in its own temporary home, and the file is compared with a document built
 * from the dotted key. Further tests cover the fallback when APPDATA is empty and the preservation
 * of other settings.
 */
#include "adapters/mcp/mcp_file_adapters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_util.h"
#include "temp_env.h"

namespace veze::adapters::mcp {
namespace {

using test::readText;
using test::writeText;
using Json = nlohmann::json;

struct Expected {
  std::string_view id;
  std::string_view file;  // under home ("~/") or the APPDATA folder ("%/")
  std::string_view key;
  // False means that Verify reports kNotVerified even right after a successful Install, as for
  // vscode and zed.
  bool verifies;
};

// Written out again here, not read from the code's table: a typo in a path
// or key must show up as a failing row.
const std::vector<Expected> kExpected = {
    {"cursor", "~/.cursor/mcp.json", "mcpServers", true},
    {"vscode", "%/Code/User/settings.json", "claude.mcpServers", false},
    {"windsurf", "~/.codeium/windsurf/mcp_config.json", "mcpServers", true},
    {"cline", "~/.cline/cline_mcp_settings.json", "mcpServers", true},
    {"roo", "~/.roo/mcp_settings.json", "mcpServers", true},
    {"gemini-cli", "~/.gemini/settings.json", "mcpServers", true},
    {"continue", "~/.continue/config.json", "mcpServers", true},
    {"zed", "~/.config/zed/settings.json", "context_servers", false},
    {"warp", "~/.warp/mcp_config.json", "mcpServers", true},
    {"kiro", "~/.kiro/settings/mcp.json", "mcpServers", true},
    {"trae", "~/.trae/mcp_config.json", "mcpServers", true},
    {"void", "%/Void/User/settings.json", "mcpServers", true},
    {"plandex", "~/.plandex/mcp.json", "mcpServers", true},
    {"claude-desktop", "%/Claude/claude_desktop_config.json", "mcpServers", true},
    {"amp", "~/.config/amp/settings.json", "amp.mcpServers", true},
    {"pearai", "%/PearAI/User/settings.json", "mcpServers", true},
    {"aide", "%/Aide/User/settings.json", "mcpServers", true},
    {"supermaven", "~/.supermaven/mcp.json", "mcpServers", true},
    {"cody", "~/.sourcegraph/cody/mcp.json", "mcpServers", true},
    {"qodo", "~/.qodo/mcp.json", "mcpServers", true},
    {"tabnine", "~/.tabnine/mcp.json", "mcpServers", true},
};

std::filesystem::path locate(const test::TempEnv& env, std::string_view file,
                             const std::filesystem::path& appData) {
  // Anything not marked "~/" is taken as an APPDATA path. Dropping the two marker characters also
  // drops the slash; a leading slash would make the path absolute and discard the base.
  const std::filesystem::path base = file.starts_with("~/") ? env.home() : appData;
  return base / std::string(file.substr(2));
}

// The launch entry nested under the dotted containers.
Json expectedDocument(std::string_view key) {
  Json value = {{"veze", {{"command", "npx"}, {"args", {"-y", "vezi-vov@latest"}}}}};
  std::string path(key);
  // Wraps from the innermost container outwards. For "amp.mcpServers" the loop puts the entry
  // under "mcpServers" and cuts the path to "amp", which the return then wraps around it. A key
  // without a dot skips the loop.
  for (std::size_t dot = path.rfind('.'); dot != std::string::npos; dot = path.rfind('.')) {
    value = Json{{path.substr(dot + 1), value}};
    path.resize(dot);
  }
  return Json{{path, value}};
}

const McpFileRow& rowOf(std::string_view id) {
  for (const McpFileRow& row : mcpFileRows()) {
    if (row.id == id) return row;
  }
  // An id missing from the code's table ends the test with an exception that names it.
  throw std::runtime_error("no row " + std::string(id));
}

TEST(McpFileAdaptersTest, EachRowInstallsVerifiesAndUninstallsItsOwnFile) {
  // Every expected id is looked up below, so equal sizes also rule out extra rows in the code's
  // table that nobody listed here.
  ASSERT_EQ(mcpFileRows().size(), kExpected.size());
  for (const Expected& row : kExpected) {
    SCOPED_TRACE(row.id);
    // A new home for each row, so one adapter's file cannot satisfy another's check.
    test::TempEnv env;
    McpFileAdapter adapter(rowOf(row.id));
    const auto file = locate(env, row.file, env.configDir());
    EXPECT_EQ(adapter.ID(), row.id);
    ASSERT_TRUE(adapter.Install());
    EXPECT_EQ(Json::parse(readText(file)), expectedDocument(row.key));
    EXPECT_EQ(bool(adapter.Verify()), row.verifies);
    if (!row.verifies) {
      EXPECT_TRUE(adapter.Verify().error().is(ErrorKind::kNotVerified));
    }
    ASSERT_TRUE(adapter.Uninstall());
    // Holds for all rows: those that verified before must stop doing so once their entry is
    // removed.
    EXPECT_FALSE(adapter.Verify());
  }
}

TEST(McpFileAdaptersTest, EmptyAppDataFallsBackForEveryAppDataRow) {
  for (const Expected& row : kExpected) {
    if (!row.file.starts_with("%/")) continue;
    SCOPED_TRACE(row.id);
    test::TempEnv env;
    // Both variables are emptied, since XDG_CONFIG_HOME could otherwise redirect the fallback away
    // from .config in the home.
    env.set("APPDATA", "");
    env.set("XDG_CONFIG_HOME", "");
    ASSERT_TRUE(McpFileAdapter(rowOf(row.id)).Install());
    // Elsewhere than Windows the fallback is the user configuration folder.
    EXPECT_TRUE(std::filesystem::exists(locate(env, row.file, env.home() / ".config")));
  }
}

TEST(McpFileAdaptersTest, InstallKeepsOtherSettingsSorted) {
  test::TempEnv env;
  const auto file = env.configDir() / "Code/User/settings.json";
  // The dotted key is resolved as nesting, so the entry joins the existing "claude" object beside
  // "model". "editor.fontSize" is a literal member name and must stay flat.
  writeText(file, R"({"zoom": 2, "editor.fontSize": 13, "claude": {"model": "x"}})");
  ASSERT_TRUE(McpFileAdapter(rowOf("vscode")).Install());
  EXPECT_EQ(readText(file),
            "{\n"
            "  \"claude\": {\n"
            "    \"mcpServers\": {\n"
            "      \"veze\": {\n"
            "        \"args\": [\n"
            "          \"-y\",\n"
            "          \"vezi-vov@latest\"\n"
            "        ],\n"
            "        \"command\": \"npx\"\n"
            "      }\n"
            "    },\n"
            "    \"model\": \"x\"\n"
            "  },\n"
            "  \"editor.fontSize\": 13,\n"
            "  \"zoom\": 2\n"
            "}");
}

}  // namespace
}  // namespace veze::adapters::mcp
