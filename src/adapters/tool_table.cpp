/*
 * Holds one constant row per tool and answers questions by id with a linear search over the rows.
 * The three lookups share that search and differ in the field they return, so one row settles all
 * the answers for a tool. Wording a rail number is separate and does not consult the table.
 */
#include "adapters/tool_table.h"

#include <algorithm>
#include <array>

namespace veze::adapters {
namespace {

// The columns move together: streaming rows capture on rail 1, silent rows are MCP-only on rail 4,
// and manual rows need configuration and have rail 0. The array takes its size from the rows.
constexpr std::array kTools = {
    ToolRow{"claude-code", kStreaming, kCapturing, 1},
    ToolRow{"copilot", kStreaming, kCapturing, 1},
    ToolRow{"opencode", kStreaming, kCapturing, 1},
    ToolRow{"pi", kStreaming, kCapturing, 1},
    ToolRow{"neovim", kStreaming, kCapturing, 1},
    ToolRow{"cursor", kSilent, kMcpOnly, 4},
    ToolRow{"vscode", kSilent, kMcpOnly, 4},
    ToolRow{"windsurf", kSilent, kMcpOnly, 4},
    ToolRow{"cline", kSilent, kMcpOnly, 4},
    ToolRow{"roo", kSilent, kMcpOnly, 4},
    ToolRow{"codex", kSilent, kMcpOnly, 4},
    ToolRow{"gemini-cli", kSilent, kMcpOnly, 4},
    ToolRow{"continue", kSilent, kMcpOnly, 4},
    ToolRow{"zed", kSilent, kMcpOnly, 4},
    ToolRow{"warp", kSilent, kMcpOnly, 4},
    ToolRow{"kiro", kSilent, kMcpOnly, 4},
    ToolRow{"trae", kSilent, kMcpOnly, 4},
    ToolRow{"void", kSilent, kMcpOnly, 4},
    ToolRow{"plandex", kSilent, kMcpOnly, 4},
    ToolRow{"claude-desktop", kSilent, kMcpOnly, 4},
    ToolRow{"amp", kSilent, kMcpOnly, 4},
    ToolRow{"pearai", kSilent, kMcpOnly, 4},
    ToolRow{"aide", kSilent, kMcpOnly, 4},
    ToolRow{"supermaven", kSilent, kMcpOnly, 4},
    ToolRow{"cody", kSilent, kMcpOnly, 4},
    ToolRow{"qodo", kSilent, kMcpOnly, 4},
    ToolRow{"tabnine", kSilent, kMcpOnly, 4},
    ToolRow{"jetbrains", kManual, kNeedsConfig, 0},
    ToolRow{"aider", kManual, kNeedsConfig, 0},
    ToolRow{"powershell", kManual, kNeedsConfig, 0},
};

// The pointer leads into the constant table, so it stays valid for the whole run.
const ToolRow* findRow(std::string_view id) {
  auto row = std::ranges::find(kTools, id, &ToolRow::id);
  return row == kTools.end() ? nullptr : &*row;
}

}  // namespace

std::span<const ToolRow> toolTable() { return kTools; }

std::optional<std::string_view> executionModes(std::string_view id) {
  if (const ToolRow* row = findRow(id)) return row->executionMode;
  return std::nullopt;
}

std::optional<std::string_view> captureModes(std::string_view id) {
  if (const ToolRow* row = findRow(id)) return row->captureMode;
  return std::nullopt;
}

// Rail 0 is a real answer: "aider" gives 0, while an unknown id gives nullopt.
std::optional<int> railByTool(std::string_view id) {
  if (const ToolRow* row = findRow(id)) return row->rail;
  return std::nullopt;
}

std::string_view railLabel(int rail) {
  switch (rail) {
    case 1:
      return "Rail 1 hooks";
    case 2:
      return "Rail 2 proxy";
    case 3:
      return "Rail 3 transcript-tail";
    case 4:
      return "Rail 4 MCP tool call";
    // Rail 0 of the manual tools ends here, as does any number outside 1 to 4.
    default:
      return "no passive rail";
  }
}

}  // namespace veze::adapters
