#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace veze::state {

// The per-user data directory: $LOCALAPPDATA/veze, or, when LOCALAPPDATA is
// unset or empty, <user config dir>/veze; a relative "veze" when neither is
// known. It is not created here.
std::filesystem::path Dir();

// Writes a small state file in the data directory: creates the directory
// (0700) when missing, then replaces the file whole through a temporary
// sibling (0600), so a full disk or a crash leaves the previous file
// intact. The last writer among concurrent processes wins.
Status writeDataFile(std::string_view name, std::string_view content);

}  // namespace veze::state
