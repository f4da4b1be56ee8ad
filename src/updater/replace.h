// Putting a verified, staged release in place of the live executable.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace veze::updater {

// On Windows a running executable cannot be replaced: a detached PowerShell
// script swaps it once this process has ended. Elsewhere the live file is
// renamed to its backup and the release renamed into place at once (the
// running process keeps its open image). Either way the previous binary
// stays as the one backup generation, and the staged file is consumed.
Status scheduleReplace(const std::filesystem::path& livePath, const std::filesystem::path& stagedPath);

}  // namespace veze::updater
