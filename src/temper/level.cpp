/*
 * Stores the chosen level as a one-word text file and works out which level applies to a folder.
 * WriteLevel and ClearLevel act on one file, picked by their global flag, while ReadLevel and
 * IsEngaged look at the project file first and then at the global one. The two questions are
 * separate: IsEngaged asks whether a file is there, ReadLevel what it says, and ReadLevel gives a
 * level even when neither file exists. A caller that needs to know whether Temper is on must
 * therefore ask IsEngaged.
 */
#include "temper/level.h"

#include <array>
#include <string>
#include <system_error>

#include "base/strings.h"
#include "platform/files.h"
#include "state/data_dir.h"

namespace veze::temper {
namespace {

// parseLevel tries just these values, so a level added to the enum must be added here too, or a
// file holding its name would read as no level.
constexpr std::array kLevels = {Level::kBasic, Level::kFull, Level::kUltra};

// The name early releases used for basic.
constexpr std::string_view kLegacyBasicName = "lite";

Result<std::filesystem::path> levelFilePath(const std::filesystem::path& dir, bool global) {
  if (global) return globalTemperPath();
  return projectTemperPath(dir);
}

// Follows symbolic links, so a link to a file counts and a dangling link does not. When the status
// cannot be read, the answer is false.
bool existsAndIsNotFolder(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

// These words are also the file format: WriteLevel stores them and parseLevel compares against
// them. Changing one makes level files already on disk unreadable unless readLevelFile maps the
// old word, as it does for "lite".
std::string_view levelName(Level level) {
  switch (level) {
    case Level::kBasic:
      return "basic";
    case Level::kFull:
      return "full";
    case Level::kUltra:
      return "ultra";
  }
  return "full";
}

std::optional<Level> parseLevel(std::string_view text) {
  for (Level level : kLevels) {
    if (levelName(level) == text) return level;
  }
  return std::nullopt;
}

Result<std::filesystem::path> projectTemperPath(const std::filesystem::path& dir) {
  std::filesystem::path base = dir;
  if (base.empty()) {
    std::error_code error;
    base = std::filesystem::current_path(error);
    if (error) return fail("getwd: " + error.message());
  }
  return base / ".veze" / "temper";
}

std::filesystem::path globalTemperPath() { return state::Dir() / "temper"; }

std::optional<Level> readLevelFile(const std::filesystem::path& file) {
  auto content = platform::readFile(file);
  if (!content) return std::nullopt;
  // WriteLevel ends the word with a newline and parseLevel wants an exact match, so the text has
  // to be trimmed first.
  std::string_view text = trimSpace(*content);
  if (text == kLegacyBasicName) return Level::kBasic;
  return parseLevel(text);
}

// A project file that is missing, unreadable or holds an unknown word does not stop the search:
// with "ful" in the project file and "ultra" in the global one, the result is kUltra. An unknown
// current folder also leads on to the global file.
Level ReadLevel(const std::filesystem::path& dir) {
  if (auto project = projectTemperPath(dir)) {
    if (auto level = readLevelFile(*project)) return *level;
  }
  return readLevelFile(globalTemperPath()).value_or(kDefaultLevel);
}

Status WriteLevel(Level level, const std::filesystem::path& dir, bool global) {
  auto path = levelFilePath(dir, global);
  if (!path) return fail(path.error());
  // On a first write the .veze folder may not exist yet.
  if (auto made = platform::makeDirs(path->parent_path(), 0700); !made) return made;
  return platform::writeFile(*path, std::string(levelName(level)) + "\n", 0600);
}

// Clears one file only. After a project file is removed, a global one still keeps Temper engaged
// for that folder.
Status ClearLevel(const std::filesystem::path& dir, bool global) {
  auto path = levelFilePath(dir, global);
  if (!path) return fail(path.error());
  return platform::removeFile(*path);
}

// An empty or misspelled project file still engages Temper; ReadLevel then takes the level from
// the global file or the default.
bool IsEngaged(const std::filesystem::path& dir) {
  if (auto project = projectTemperPath(dir); project && existsAndIsNotFolder(*project)) return true;
  return existsAndIsNotFolder(globalTemperPath());
}

}  // namespace veze::temper
