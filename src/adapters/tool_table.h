// What every registered tool is, in three small tables: how it runs, what
// the agent sees of it passively, and through which rail.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace veze::adapters {

// Values of `ExecutionMode`.
inline constexpr std::string_view kStreaming = "streaming";
inline constexpr std::string_view kSilent = "silent";
inline constexpr std::string_view kManual = "manual";

// Capture modes.
inline constexpr std::string_view kCapturing = "capturing";
inline constexpr std::string_view kMcpOnly = "mcp-only";
inline constexpr std::string_view kNeedsConfig = "needs-config";

struct ToolRow {
  std::string_view id;
  std::string_view executionMode;
  std::string_view captureMode;
  int rail;
};

// The 30 registered tools, in the order of the execution-mode table.
std::span<const ToolRow> toolTable();

// Lookups by exact tool id; nullopt for an id without a row.
std::optional<std::string_view> executionModes(std::string_view id);
std::optional<std::string_view> captureModes(std::string_view id);
std::optional<int> railByTool(std::string_view id);

// "Rail 1 hooks" … "Rail 4 MCP tool call"; "no passive rail" otherwise.
std::string_view railLabel(int rail);

}  // namespace veze::adapters
