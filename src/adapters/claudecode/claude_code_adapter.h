// Claude Code: seven lifecycle hooks and the status line in the user's
// ~/.claude/settings.json.
#pragma once

#include <filesystem>
#include <iostream>
#include <ostream>

#include "adapters/adapter.h"
#include "adapters/registry.h"

namespace veze::adapters::claudecode {

inline constexpr std::string_view kToolID = "claude-code";

class ClaudeCodeAdapter final : public Adapter {
 public:
  // `warnings` receives the note about a status line the user configured.
  explicit ClaudeCodeAdapter(std::ostream& warnings = std::cerr) : warnings_(warnings) {}

  std::string_view ID() const override { return kToolID; }
  Status Install() const override;
  Status Uninstall() const override;
  Status Verify() const override;

 private:
  std::ostream& warnings_;
};

// ~/.claude/settings.json
Result<std::filesystem::path> settingsPath();

AdapterList claudeCodeAdapters();

}  // namespace veze::adapters::claudecode
