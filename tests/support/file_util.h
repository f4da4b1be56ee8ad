#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veze::test {

// Whole-file helpers for arranging and inspecting files in tests; they
// throw on failure so a broken arrangement cannot pass silently.
std::string readText(const std::filesystem::path& path);
// Creates missing parent folders.
void writeText(const std::filesystem::path& path, std::string_view content);
// The permission bits, e.g. 0600.
unsigned modeOf(const std::filesystem::path& path);

}  // namespace veze::test
