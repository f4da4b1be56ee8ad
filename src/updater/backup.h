// The one backup generation of the executable that a self-update keeps,
// and its restoration after a release that keeps failing its check-ins.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace veze::updater {

// The live path with ".exe.bak" appended: veze.exe is backed up as
// veze.exe.exe.bak, a name older installations already rely on.
std::string BakPath(const std::string& livePath);

// Renames the backup over the live file. An empty backup path means
// BakPath(livePath).
Status RestoreFromBak(const std::string& livePath, std::string backupPath = "");

}  // namespace veze::updater
