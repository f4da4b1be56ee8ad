/*
 * Checks that adapter lookup, the list of registered adapters and the tool table agree with one
 * another. One test walks the registry and looks up a table row for each adapter, another walks
 * the table and looks up an adapter for each row, so a tool added on one side alone fails here.
 * The last test pins modes, rail numbers and labels for chosen tools.
 */
#include "adapters/registry.h"

#include <set>

#include <gtest/gtest.h>

#include "adapters/tool_table.h"

namespace veze::adapters {
namespace {

TEST(RegistryTest, GetMatchesIdsExactly) {
  auto claude = Get("claude-code");
  ASSERT_TRUE(claude);
  EXPECT_EQ((*claude)->ID(), "claude-code");
  for (std::string_view id : {"Claude-Code", "claude", "ALL", "all", ""}) {
    auto missing = Get(id);
    ASSERT_FALSE(missing) << id;
    EXPECT_EQ(missing.error().message(), "veze: unknown tool adapter " + std::string(id));
  }
}

TEST(RegistryTest, EveryAdapterHasOneTableRowAndAUniqueId) {
  std::set<std::string_view> seen;
  for (const auto& adapter : registry()) {
    EXPECT_TRUE(seen.insert(adapter->ID()).second) << adapter->ID();
    EXPECT_TRUE(executionModes(adapter->ID())) << adapter->ID();
    auto found = Get(adapter->ID());
    ASSERT_TRUE(found);
    // Compares addresses, not ids: lookup must hand out the very object the registry owns.
    EXPECT_EQ(*found, adapter.get());
  }
}

TEST(RegistryTest, EveryToolOfTheTableIsRegistered) {
  EXPECT_EQ(registry().size(), toolTable().size());
  for (const ToolRow& row : toolTable()) {
    auto adapter = Get(row.id);
    ASSERT_TRUE(adapter) << row.id;
    EXPECT_EQ((*adapter)->ID(), row.id);
  }
}

TEST(ToolTableTest, ModesAndRails) {
  struct Case {
    std::string_view id;
    std::string_view mode;
    std::string_view capture;
    int rail;
  };
  for (const Case& c :
       {Case{"claude-code", "streaming", "capturing", 1}, Case{"neovim", "streaming", "capturing", 1},
        Case{"supermaven", "silent", "mcp-only", 4}, Case{"cody", "silent", "mcp-only", 4},
        Case{"qodo", "silent", "mcp-only", 4}, Case{"tabnine", "silent", "mcp-only", 4},
        Case{"codex", "silent", "mcp-only", 4}, Case{"powershell", "manual", "needs-config", 0}}) {
    EXPECT_EQ(executionModes(c.id), c.mode) << c.id;
    EXPECT_EQ(captureModes(c.id), c.capture) << c.id;
    EXPECT_EQ(railByTool(c.id), c.rail) << c.id;
  }
  // Adding or dropping a tool changes this count. The registry has to change with it, since its
  // size is compared with the table's.
  EXPECT_EQ(toolTable().size(), 30u);
  EXPECT_FALSE(executionModes("Claude-Code"));
  EXPECT_EQ(railLabel(1), "Rail 1 hooks");
  EXPECT_EQ(railLabel(2), "Rail 2 proxy");
  EXPECT_EQ(railLabel(3), "Rail 3 transcript-tail");
  EXPECT_EQ(railLabel(4), "Rail 4 MCP tool call");
  EXPECT_EQ(railLabel(0), "no passive rail");
}

}  // namespace
}  // namespace veze::adapters
