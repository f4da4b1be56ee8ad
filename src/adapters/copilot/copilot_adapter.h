// GitHub Copilot's command-line agent: an MCP server entry and seven
// lifecycle hooks, in whichever of its two home layouts is present.
#pragma once

#include <filesystem>
#include <string>

#include "adapters/adapter.h"
#include "adapters/registry.h"

namespace veze::adapters::copilot {

inline constexpr std::string_view kToolID = "copilot";

struct McpConfig {
  std::filesystem::path path;
  std::string serverMap;  // "mcpServers" or "servers"
};

// ~/.copilot when it is a folder, else ~/.config/github-copilot.
Result<std::filesystem::path> copilotConfigHome();
// settings.json in the Copilot home.
Result<std::filesystem::path> settingsPath();
// ~/.copilot/mcp-config.json (mcpServers) or ~/.config/github-copilot/mcp.json (servers).
Result<McpConfig> mcpConfigPath();

class CopilotAdapter final : public Adapter {
 public:
  std::string_view ID() const override { return kToolID; }
  Status Install() const override;
  Status Uninstall() const override;
  Status Verify() const override;
};

AdapterList copilotAdapters();

}  // namespace veze::adapters::copilot
