/*
 * Reads and writes whole files as raw bytes and reports permission bits, so tests see exact
 * content, with no line-end translation on Windows.
 */
#include "file_util.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace veze::test {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const std::filesystem::path& path, std::string_view content) {
  // A bare file name has no parent, and there is then no folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

unsigned modeOf(const std::filesystem::path& path) {
  // The mask drops bits outside the permissions, such as the value for unknown ones.
  return static_cast<unsigned>(std::filesystem::status(path).permissions() & std::filesystem::perms::mask);
}

}  // namespace veze::test
