// Reading and replacing text files that belong to other tools.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::adapters::text {

// The file's text; nullopt when there is no file. Other read errors are
// returned.
Result<std::optional<std::string>> readUserText(const std::filesystem::path& path);

// Creates the folder and its missing parents with mode 0755.
Status makeUserFolder(const std::filesystem::path& dir);

// Replaces the file whole through a temporary sibling: a crash never
// leaves it cut short, an existing file keeps its mode (a new one gets
// 0644) and a symbolic link keeps pointing where it did.
Status writeUserText(const std::filesystem::path& path, std::string_view text);

}  // namespace veze::adapters::text
