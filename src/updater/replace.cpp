/*
 * Puts a staged release where the live executable is, choosing the method by operating system. On
 * Windows it writes a swap script to a temporary file and starts it detached, so success there
 * means only that the helper was started. Elsewhere the swap is finished on return, by a copy
 * beside the live file and two renames. Both ways take the backup's name from BakPath, which is
 * also where RestoreFromBak looks by default.
 */
#include "updater/replace.h"

#include <fmt/format.h>

#include "platform/env.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/process.h"
#include "updater/backup.h"
#include "updater/swap_script.h"

namespace veze::updater {
namespace {

Status scheduleWindowsReplace(const std::filesystem::path& live, const std::filesystem::path& staged) {
  const std::string backup = BakPath(live.string());
  auto script = platform::createTempFile("veze-win-update-", ".ps1");
  if (!script) return fail(script.error().wrap("create windows swap script"));
  // The script is told its own path because it deletes itself at the end; this function removes it
  // only when it could not be written or started.
  const std::string text =
      windowsSwapScript(platform::processId(), live.string(), staged.string(), backup, script->string());
  if (auto written = platform::writeFile(*script, text); !written) {
    platform::removeFile(*script);
    return fail(written.error().wrap("write windows swap script"));
  }
  auto started = platform::spawnDetached({"cmd", "/C", "start", "", "/B", "powershell", "-NoProfile",
                                          "-ExecutionPolicy", "Bypass", "-File", script->string()});
  if (!started) {
    platform::removeFile(*script);
    return fail(started.error().wrap("start windows swap helper"));
  }
  return {};
}

// The staged file usually lies on another file system than the install
// folder, so it is first copied next to the live file; the two renames
// that follow are then atomic, and a failed second one puts the previous
// binary back.
Status renameSwap(const std::filesystem::path& live, const std::filesystem::path& staged) {
  auto content = platform::readFile(staged);
  if (!content) return fail(content.error());
  const std::filesystem::path sibling = live.string() + ".new";
  // Written with mode 0755 because this copy, not the staged file, becomes the executable. Until
  // the first rename below, a failure leaves the live file as it was.
  if (auto written = platform::writeFileAtomic(sibling, *content, 0755); !written) return written;
  const std::string backup = BakPath(live.string());
  if (auto saved = platform::renameFile(live, backup); !saved) {
    platform::removeFile(sibling);
    return saved;
  }
  if (auto placed = platform::renameFile(sibling, live); !placed) {
    // The live path is vacant at this point, so the backup goes back first; the caller still gets
    // the error of the rename that failed.
    platform::renameFile(backup, live);
    platform::removeFile(sibling);
    return placed;
  }
  platform::removeFile(staged);
  return {};
}

}  // namespace

Status scheduleReplace(const std::filesystem::path& livePath, const std::filesystem::path& stagedPath) {
  if (platform::osName() == "windows") {
    if (auto scheduled = scheduleWindowsReplace(livePath, stagedPath); !scheduled) {
      return fail(scheduled.error().wrap("schedule windows replace"));
    }
    return {};
  }
  if (auto swapped = renameSwap(livePath, stagedPath); !swapped) {
    return fail(swapped.error().wrap("replace binary"));
  }
  return {};
}

}  // namespace veze::updater
