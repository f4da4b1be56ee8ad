/*
 * Walks a fixed table of AI coding tools and decides for each one whether it is present, by
 * looking for marker folders, programs on the search path and VS Code extension folders. All()
 * resolves the home and config folders, then hands each row's checks to found(), which turns a
 * check into a path for anyExists() or a name for onPath(). One successful check settles a row.
 * Paths with pattern characters, such as the extension folders, are resolved by the matcher in
 * glob.h. Nothing is kept between calls.
 */
#include "detect/detect.h"

#include <algorithm>
#include <initializer_list>
#include <system_error>

#include "detect/glob.h"
#include "platform/env.h"
#include "platform/search_path.h"

namespace veze::detect {
namespace {

namespace fs = std::filesystem;

// Where a probe looks. Home paths start at the user's home folder, config
// paths at XDG_CONFIG_HOME or else home ".config".
enum class Probe { kHome, kConfig, kProgram, kVsCodeExtension };

// The target is a view, so it must point at text that outlives the check; the table uses string
// literals.
struct Check {
  Probe probe;
  std::string_view target;  // path components separated by "/", or a name
};

// Copying a Row does not copy the array behind `checks`. Rows therefore belong at namespace scope,
// as below, where that array lives as long as the program.
struct Row {
  std::string_view id;
  std::string_view name;
  Tier tier;
  std::initializer_list<Check> checks;  // any one found is enough
};

// These four keep the probe kind and its target together, so that a table row reads as a list of
// places to look.
constexpr Check home(std::string_view path) { return {Probe::kHome, path}; }
constexpr Check config(std::string_view path) { return {Probe::kConfig, path}; }
constexpr Check program(std::string_view name) { return {Probe::kProgram, name}; }
constexpr Check extension(std::string_view id) { return {Probe::kVsCodeExtension, id}; }

// The macOS application-support folders are probed on every platform, as
// users sync or copy these trees between machines. The jetbrains row uses
// home ".config" even when XDG_CONFIG_HOME points elsewhere.
const Row kRows[] = {
    {"claude-code", "Claude Code", Tier::kFull, {home(".claude")}},
    {"cursor", "Cursor", Tier::kFull, {program("cursor")}},
    {"opencode", "OpenCode", Tier::kFull, {program("opencode"), home(".opencode")}},
    {"copilot",
     "GitHub Copilot",
     Tier::kFull,
     {extension("github.copilot"), home(".copilot"), home(".config/github-copilot")}},
    {"cline", "Cline", Tier::kFull, {extension("saoudrizwan.claude-dev")}},
    {"roo", "Roo Code", Tier::kFull, {home(".roo")}},
    {"codex", "Codex CLI", Tier::kFull, {program("codex")}},
    {"warp", "Warp", Tier::kFull, {program("warp")}},
    {"vscode", "VS Code", Tier::kCore, {program("code")}},
    {"jetbrains",
     "JetBrains",
     Tier::kCore,
     {home("Library/Application Support/JetBrains"), home(".config/JetBrains")}},
    {"windsurf", "Windsurf", Tier::kCore, {program("windsurf")}},
    {"neovim", "Neovim", Tier::kCore, {program("nvim"), config("nvim")}},
    {"zed", "Zed", Tier::kCore, {program("zed")}},
    {"continue", "Continue.dev", Tier::kCore, {extension("continue.continue")}},
    {"aider", "Aider", Tier::kCore, {program("aider")}},
    {"gemini-cli", "Gemini CLI", Tier::kCore, {home(".gemini")}},
    {"kiro", "Amazon Kiro", Tier::kCore, {home(".kiro")}},
    {"trae", "Trae", Tier::kCore, {home(".trae")}},
    {"plandex", "Plandex", Tier::kCore, {program("plandex"), home(".plandex")}},
    {"amp", "Sourcegraph Amp", Tier::kCore, {config("amp")}},
    {"pearai", "PearAI", Tier::kCore, {home("Library/Application Support/PearAI"), config("PearAI")}},
    {"aide", "Aide", Tier::kCore, {home("Library/Application Support/Aide"), config("Aide")}},
    {"void", "Void", Tier::kCore, {home("Library/Application Support/Void"), config("Void")}},
    {"claude-desktop",
     "Claude Desktop",
     Tier::kCore,
     {home("Library/Application Support/Claude"), config("Claude")}},
    {"supermaven", "Supermaven", Tier::kCore, {home(".supermaven"), config("supermaven")}},
    {"cody", "Sourcegraph Cody", Tier::kCore, {home(".sourcegraph/cody"), config("sourcegraph/cody")}},
    {"qodo", "Qodo", Tier::kCore, {home(".qodo"), config("qodo")}},
    {"tabnine", "Tabnine", Tier::kCore, {home(".tabnine"), config("tabnine")}},
};

// PowerShell ships with Windows, so it is listed as present unprobed.
constexpr Row kPowerShell = {"powershell", "Windows PowerShell", Tier::kCore, {}};

// Joins "/"-separated components onto `base` with the platform's separator.
fs::path under(fs::path base, std::string_view relative) {
  // "Library/Application Support/JetBrains" is appended in three steps. In the last one find()
  // gives npos, min() cuts that to the text's length, and `begin` lands one past it, which ends
  // the loop.
  std::size_t begin = 0;
  while (begin <= relative.size()) {
    std::size_t end = std::min(relative.find('/', begin), relative.size());
    base /= fs::path(relative.substr(begin, end - begin));
    begin = end + 1;
  }
  return base;
}

// An empty XDG_CONFIG_HOME falls back to ".config" under the home folder; any other value is taken
// as it stands.
fs::path configBase(const fs::path& homeDir) {
  std::string xdg = platform::envOr("XDG_CONFIG_HOME");
  return xdg.empty() ? homeDir / ".config" : fs::path(xdg);
}

bool found(const Check& check, const fs::path& homeDir, const fs::path& configDir) {
  switch (check.probe) {
    case Probe::kHome:
      return anyExists({under(homeDir, check.target)});
    case Probe::kConfig:
      return anyExists({under(configDir, check.target)});
    case Probe::kProgram:
      return onPath(check.target);
    case Probe::kVsCodeExtension:
      return anyExists({vsCodeExtension(check.target)});
  }
  // Reached only by a value outside the enumerators; a new probe kind needs its own case above or
  // it reads as not found.
  return false;
}

// Copies the texts into strings, so a Tool does not depend on the table.
Tool toolOf(const Row& row, bool present) {
  return {.id = std::string(row.id), .name = std::string(row.name), .tier = row.tier, .found = present};
}

}  // namespace

std::string_view tierName(Tier tier) { return tier == Tier::kFull ? "full" : "core"; }

std::vector<Tool> All() {
  // Both folders are looked up on each call, so a changed environment shows in the next result.
  fs::path homeDir = platform::homeDir();
  fs::path configDir = configBase(homeDir);
  std::vector<Tool> tools;
  for (const Row& row : kRows) {
    // Stops at the first check that succeeds. An empty list would give false, which is why
    // PowerShell, having no checks, is not a row of the table.
    bool present =
        std::ranges::any_of(row.checks, [&](const Check& c) { return found(c, homeDir, configDir); });
    tools.push_back(toolOf(row, present));
  }
  // Comes after the table's rows, whose order is the order of the result.
  tools.push_back(toolOf(kPowerShell, true));
  return tools;
}

bool anyExists(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    // A pattern without a match only moves on to the next path; it does not end the search.
    if (hasPatternCharacters(path.string())) {
      if (matchesAnyEntry(path)) return true;
      continue;
    }
    std::error_code error;
    // The overload with an error code does not throw on a path that cannot be examined. status()
    // follows symbolic links, so a link to a missing target does not count here, whereas
    // matchesAnyEntry() does count one.
    if (fs::exists(fs::status(path, error))) return true;
  }
  return false;
}

bool onPath(std::string_view name) { return platform::onSearchPath(name); }

// For "github.copilot" the last component is "github.copilot*", which a folder such as
// "github.copilot-1.2.0" fits. The star makes anyExists() list the folder instead of testing one
// path.
fs::path vsCodeExtension(std::string_view id) {
  return platform::homeDir() / ".vscode" / "extensions" / (std::string(id) + "*");
}

}  // namespace veze::detect
