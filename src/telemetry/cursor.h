// Which turns of a source were already sent: one grow-only set per source,
// in "telemetry-cursors" under the data directory.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::telemetry {

using CursorSet = std::set<std::string, std::less<>>;

// <dataDir>/telemetry-cursors/<sha256 hex of key>.json
std::filesystem::path cursorPath(const std::filesystem::path& dataDir, std::string_view key);
// A missing or empty file is an empty set; unreadable or invalid content is
// an error (the caller then starts from an empty set).
Result<CursorSet> loadCursor(const std::filesystem::path& path);
// Replaces the file whole (temporary sibling, then rename), 0600 in a 0700
// folder.
Status saveCursor(const std::filesystem::path& path, const CursorSet& sent);

}  // namespace veze::telemetry
