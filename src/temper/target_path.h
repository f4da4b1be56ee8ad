// The user-wide instruction file of each AI tool that carries the Temper
// block. These are never project files.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace veze::temper {

// The tool's target file; an empty path for a tool without one. Fails with
// "user home: ..." when the file lives under an unknown home directory.
Result<std::filesystem::path> TargetPath(std::string_view tool);

}  // namespace veze::temper
