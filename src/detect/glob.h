// File-name patterns as shells know them: "*" for any run of characters,
// "?" for one character, "[a-z]" and "[^0-9]" for one character of a class,
// and "\" to take the next character literally (where "\" is not the path
// separator). Patterns never span folders: each path component is matched
// on its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace veze::detect {

// Whether a path component holds a pattern character.
bool hasPatternCharacters(std::string_view component);

// Whether `name` matches the single-component `pattern`; nullopt when the
// pattern is malformed (an unclosed or empty class, a dangling escape).
std::optional<bool> matchComponent(std::string_view pattern, std::string_view name);

// True when the pattern matches at least one existing entry. A malformed
// pattern and any file-system error read as no match.
bool matchesAnyEntry(const std::filesystem::path& pattern);

}  // namespace veze::detect
