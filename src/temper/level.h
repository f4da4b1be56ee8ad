// Temper enforcement levels and the level files that remember them, for
// one project or for all projects. Switching Temper off is not a level: it
// is the absence of a level file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace veze::temper {

enum class Level { kBasic, kFull, kUltra };

inline constexpr Level kDefaultLevel = Level::kFull;

std::string_view levelName(Level level);
// "basic", "full" or "ultra", exactly; nullopt for anything else.
std::optional<Level> parseLevel(std::string_view text);

// `.veze/temper` in `dir`, or in the current folder when `dir` is empty;
// fails only when the current folder cannot be determined.
Result<std::filesystem::path> projectTemperPath(const std::filesystem::path& dir);
// `temper` in the data directory.
std::filesystem::path globalTemperPath();

// The level a file holds: its trimmed content, with "lite" read as basic.
// Unreadable files and other values hold no level.
std::optional<Level> readLevelFile(const std::filesystem::path& file);

// The project level of `dir`, else the global level, else the default.
Level ReadLevel(const std::filesystem::path& dir);
// Writes the level and a newline to the global or the project file (folder
// 0700, file 0600).
Status WriteLevel(Level level, const std::filesystem::path& dir, bool global);
// Removes the global or the project file; a missing file is success.
Status ClearLevel(const std::filesystem::path& dir, bool global);
// Whether a project level file of `dir`, else a global one, exists (and is
// not a folder). The content is not read: any level file engages Temper.
bool IsEngaged(const std::filesystem::path& dir);

}  // namespace veze::temper
