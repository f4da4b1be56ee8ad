/*
 * Serves the tools that need nothing more than one MCP entry in one JSON file. Each row of the
 * table gives a tool id, a base folder, a file below it and a dotted key, and McpFileAdapter
 * applies that row. configPath turns the row into a full path, and jsonutil does the reading,
 * merging and removing.
 */
#include "adapters/mcp/mcp_file_adapters.h"

#include <array>

#include "adapters/jsonutil/jsonutil.h"
#include "adapters/locations.h"
#include "adapters/mcp_entry.h"

namespace veze::adapters::mcp {
namespace {

using enum Base;

// Dots in the last string separate nested objects: "amp.mcpServers.veze" is the member veze of
// mcpServers inside amp, not a single member with dots in its name. Two rows, vscode and zed, end
// in false, and for them Verify refuses without looking at the file. Paths are written with
// forward slashes and converted in configPath.
constexpr std::array kRows = {
    McpFileRow{"cursor", kHome, ".cursor/mcp.json", "mcpServers.veze"},
    McpFileRow{"vscode", kAppData, "Code/User/settings.json", "claude.mcpServers.veze", false},
    McpFileRow{"windsurf", kHome, ".codeium/windsurf/mcp_config.json", "mcpServers.veze"},
    McpFileRow{"cline", kHome, ".cline/cline_mcp_settings.json", "mcpServers.veze"},
    McpFileRow{"roo", kHome, ".roo/mcp_settings.json", "mcpServers.veze"},
    McpFileRow{"gemini-cli", kHome, ".gemini/settings.json", "mcpServers.veze"},
    McpFileRow{"continue", kHome, ".continue/config.json", "mcpServers.veze"},
    McpFileRow{"zed", kHome, ".config/zed/settings.json", "context_servers.veze", false},
    McpFileRow{"warp", kHome, ".warp/mcp_config.json", "mcpServers.veze"},
    McpFileRow{"kiro", kHome, ".kiro/settings/mcp.json", "mcpServers.veze"},
    McpFileRow{"trae", kHome, ".trae/mcp_config.json", "mcpServers.veze"},
    McpFileRow{"void", kAppData, "Void/User/settings.json", "mcpServers.veze"},
    McpFileRow{"plandex", kHome, ".plandex/mcp.json", "mcpServers.veze"},
    McpFileRow{"claude-desktop", kAppData, "Claude/claude_desktop_config.json", "mcpServers.veze"},
    McpFileRow{"amp", kHome, ".config/amp/settings.json", "amp.mcpServers.veze"},
    McpFileRow{"pearai", kAppData, "PearAI/User/settings.json", "mcpServers.veze"},
    McpFileRow{"aide", kAppData, "Aide/User/settings.json", "mcpServers.veze"},
    McpFileRow{"supermaven", kHome, ".supermaven/mcp.json", "mcpServers.veze"},
    McpFileRow{"cody", kHome, ".sourcegraph/cody/mcp.json", "mcpServers.veze"},
    McpFileRow{"qodo", kHome, ".qodo/mcp.json", "mcpServers.veze"},
    McpFileRow{"tabnine", kHome, ".tabnine/mcp.json", "mcpServers.veze"},
};

}  // namespace

// The span points at a constant table with static storage, so it stays valid for the whole run.
std::span<const McpFileRow> mcpFileRows() { return kRows; }

Result<std::filesystem::path> McpFileAdapter::configPath() const {
  auto base = row_.base == kHome ? homeDir() : appDataDir();
  if (!base) return fail(base.error());
  // make_preferred turns the table's slashes into the platform's own separator, which matters on
  // Windows.
  return *base / std::filesystem::path(row_.file).make_preferred();
}

Status McpFileAdapter::Install() const {
  auto path = configPath();
  if (!path) return fail(path.error());
  // An existing entry is replaced whole, so running Install again refreshes it and drops members
  // the user added inside it. The rest of the document keeps its values.
  return jsonutil::MergeAt(*path, row_.dottedKey, mcpLaunchEntry());
}

Status McpFileAdapter::Uninstall() const {
  auto path = configPath();
  if (!path) return fail(path.error());
  return jsonutil::RemoveAt(*path, row_.dottedKey);
}

Status McpFileAdapter::Verify() const {
  // Tested before the path, so such a row gives the same answer whatever is on disk.
  // installAllAdapters would therefore list it as failed, with "installed but not verified", even
  // after Install succeeded.
  if (!row_.verifies) return fail(notVerified());
  auto path = configPath();
  if (!path) return fail(path.error());
  if (!jsonutil::HasEntry(*path, row_.dottedKey)) return fail(notVerified());
  return {};
}

// Creates one adapter per row, in table order.
AdapterList mcpFileAdapters() {
  AdapterList adapters;
  for (const McpFileRow& row : kRows) adapters.push_back(std::make_unique<McpFileAdapter>(row));
  return adapters;
}

}  // namespace veze::adapters::mcp
