/*
 * Maps a tool's name to the instruction file that the tool reads. TargetPath looks the name up in
 * a fixed table, asks baseDir for the folder the entry starts from and joins the two. It builds
 * the path only and does not check that the file or the tool exists. Supporting another tool takes
 * one more table row, and a new Base value if its file lives elsewhere.
 */
#include "temper/target_path.h"

#include <array>
#include <optional>

#include "platform/env.h"

namespace veze::temper {
namespace {

// Where a target file's relative path starts.
enum class Base {
  kHome,
  kRoamingAppData,  // %APPDATA%
  kLocalAppData,    // %LOCALAPPDATA%
};

// The relative part must not begin with a slash: joining an absolute path would discard the base
// folder. It is written with forward slashes on all platforms.
struct Target {
  std::string_view tool;
  Base base;
  std::string_view relative;
};

// codex and aider read the same file, so it carries one block for both.
constexpr std::array<Target, 7> kTargets = {{
    {"claude-code", Base::kHome, ".claude/CLAUDE.md"},
    {"codex", Base::kHome, "AGENTS.md"},
    {"aider", Base::kHome, "AGENTS.md"},
    {"cursor", Base::kHome, ".cursor/rules/vodu-dazade.mdc"},
    {"gemini-cli", Base::kHome, ".gemini/GEMINI.md"},
    {"opencode", Base::kRoamingAppData, "opencode/AGENTS.md"},
    {"copilot", Base::kLocalAppData, "github-copilot/instructions.md"},
}};

std::optional<std::filesystem::path> baseDir(Base base) {
  switch (base) {
    case Base::kHome:
      // An empty home would turn the result into a path relative to the current folder, so it is
      // reported as unknown instead.
      if (auto home = platform::homeDir(); !home.empty()) return home;
      return std::nullopt;
    case Base::kRoamingAppData:
      return platform::appDataDir("APPDATA", "AppData/Roaming");
    case Base::kLocalAppData:
      return platform::appDataDir("LOCALAPPDATA", "AppData/Local");
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> TargetPath(std::string_view tool) {
  for (const Target& target : kTargets) {
    if (target.tool != tool) continue;
    auto base = baseDir(target.base);
    if (!base) return fail("user home: home directory unknown");
    // Turns the table's slashes into the platform's own separator, which changes the path only on
    // Windows.
    return (*base / target.relative).make_preferred();
  }
  // An unknown tool is not an error: the empty path makes InjectBlock and RemoveBlock do nothing
  // and HasBlock answer false. A known tool whose base folder cannot be found fails above, so
  // callers can tell the two apart.
  return std::filesystem::path();
}

}  // namespace veze::temper
