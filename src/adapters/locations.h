// Where adapters find the user's folders and the agent's credential file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::adapters {

// The user's home folder; fails, and the caller writes nothing, when the
// platform cannot tell it.
Result<std::filesystem::path> homeDir();
// APPDATA when set and not empty, else its platform fallback (home
// AppData/Roaming on Windows). Needs the home folder even when APPDATA is
// set, so a broken profile fails the same way on every row.
Result<std::filesystem::path> appDataDir();

// The file-backed credential bundle: "bundle.json" in the data directory.
std::filesystem::path keystorePath();
// "file://" when that file exists, otherwise "". Hooks started by a tool
// must pick the same keystore as the agent that wrote them.
std::string keystoreValue();

}  // namespace veze::adapters
