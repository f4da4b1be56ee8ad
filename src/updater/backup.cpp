/*
 * Names the backup of the live executable and renames it back over the live file on request,
 * reporting a failure with the paths concerned.
 */
#include "updater/backup.h"

#include <fmt/format.h>

#include "platform/file_ops.h"

namespace veze::updater {

std::string BakPath(const std::string& livePath) { return livePath + ".exe.bak"; }

Status RestoreFromBak(const std::string& livePath, std::string backupPath) {
  if (livePath.empty()) return fail("RestoreFromBak: livePath is required");
  if (backupPath.empty()) backupPath = BakPath(livePath);
  // Looked up before the rename so that a backup that cannot be found gets its own message, and
  // the live file has not been touched.
  if (auto found = platform::statEntry(backupPath); !found) {
    return fail(fmt::format("RestoreFromBak: no backup at {}: {}", backupPath, found.error().message()));
  }
  if (auto renamed = platform::renameFile(backupPath, livePath); !renamed) {
    return fail(
        fmt::format("RestoreFromBak: rename {} -> {}: {}", backupPath, livePath, renamed.error().message()));
  }
  return {};
}

}  // namespace veze::updater
