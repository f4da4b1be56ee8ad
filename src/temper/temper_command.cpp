/*
 * Turns the command's one argument into a status listing, a level change or a switch-off, and
 * prints the outcome. The three paths share one walk over the tools' files, and trouble with a
 * single file never fails the command. The two changing paths run in opposite order: setting a
 * level writes the level file before the blocks, switching off removes the blocks before the level
 * file.
 */
#include "temper/temper_command.h"

#include <array>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/strings.h"
#include "temper/block.h"
#include "temper/level.h"
#include "temper/target_path.h"

namespace veze::temper {
namespace {

// The tools the command visits, in order; codex and aider share a file.
constexpr std::array<std::string_view, 7> kTemperTools = {
    "claude-code", "codex", "aider", "cursor", "gemini-cli", "opencode", "copilot",
};

std::string_view scopeLabel(bool global) { return global ? "global" : "project"; }

// Calls `visit(tool, path)` for each tool with a target file.
template <typename Visit>
void forEachTarget(Visit visit) {
  // Paths are not deduplicated: the file shared by codex and aider is visited twice, so it adds 2
  // to a caller's count when both visits succeed.
  for (std::string_view tool : kTemperTools) {
    auto path = TargetPath(tool);
    if (!path || path->empty()) continue;
    visit(tool, *path);
  }
}

Status showStatus(bool global, const std::filesystem::path& workingDir, std::ostream& out) {
  // The level is read for the working folder in either scope; here `global` changes only the
  // label.
  fmt::print(out, "Temper level: {}  [scope: {}]\n\n", levelName(ReadLevel(workingDir)), scopeLabel(global));
  bool anyActive = false;
  forEachTarget([&](std::string_view tool, const std::filesystem::path& path) {
    auto carries = HasBlock(path);
    // A file that cannot be checked is left out of the list and does not count as active.
    if (!carries) return;
    anyActive = anyActive || *carries;
    fmt::print(out, "  {:<16} {}  ({})\n", tool, *carries ? "  ✓ active" : "  ✗ not injected", path.string());
  });
  if (!anyActive) out << "  No adapters carry the Temper block. Run `veze temper full` to inject.\n";
  return {};
}

Status setLevel(Level level, bool global, const std::filesystem::path& workingDir, std::ostream& out) {
  // Written first, so that a failure here returns before any tool's file has been touched.
  if (auto written = WriteLevel(level, workingDir, global); !written) {
    return fail(written.error().wrap("write level"));
  }
  int injected = 0;
  forEachTarget([&](std::string_view tool, const std::filesystem::path& path) {
    // The return ends only this tool's visit; the walk goes on, and the count holds successes
    // alone.
    if (auto done = InjectBlock(path, level); !done) {
      fmt::print(out, "  warning: could not inject into {} ({}): {}\n", tool, path.string(),
                 done.error().message());
      return;
    }
    ++injected;
  });
  fmt::print(out, "Temper set to {} [{}]. Block injected into {} adapter(s).\n", quoteGo(levelName(level)),
             scopeLabel(global), injected);
  out << "  Re-start your AI tool for the new level to take effect.\n";
  return {};
}

Status switchOff(bool global, const std::filesystem::path& workingDir, std::ostream& out) {
  int removed = 0;
  forEachTarget([&](std::string_view tool, const std::filesystem::path& path) {
    if (auto done = RemoveBlock(path); !done) {
      fmt::print(out, "  warning: could not remove from {} ({}): {}\n", tool, path.string(),
                 done.error().message());
      return;
    }
    ++removed;
  });
  // Comes last, so a failure here leaves the blocks already removed and skips the summary line.
  if (auto cleared = ClearLevel(workingDir, global); !cleared) {
    return fail(cleared.error().wrap("clear level"));
  }
  fmt::print(out, "Temper disabled [{}]. Block removed from {} adapter(s).\n", scopeLabel(global), removed);
  return {};
}

}  // namespace

Status runTemperCommand(const std::vector<std::string>& args, bool global,
                        const std::filesystem::path& workingDir, std::ostream& out) {
  // Tested before the level names, so parseLevel sees only what is neither "status" nor "off".
  const std::string_view argument = args.empty() ? "status" : std::string_view(args.front());
  if (argument == "status") return showStatus(global, workingDir, out);
  if (argument == "off") return switchOff(global, workingDir, out);
  if (auto level = parseLevel(argument)) return setLevel(*level, global, workingDir, out);
  return fail(fmt::format("unknown level or subcommand {} — use: status, basic, full, ultra, off",
                          quoteGo(argument)));
}

}  // namespace veze::temper
