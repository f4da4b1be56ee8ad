// Executable search on POSIX: PATH folders, execute bit.

#include "platform/search_path.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/env.h"

namespace veze::platform {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kAnyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

bool isExecutable(const fs::path& candidate) {
  std::error_code error;
  fs::file_status status = fs::status(candidate, error);
  if (error || !fs::exists(status) || fs::is_directory(status)) return false;
  // One execute bit of any class is enough; whether this user may run the file is not checked.
  return (status.permissions() & kAnyExecute) != fs::perms::none;
}

}  // namespace

bool onSearchPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  std::string path = envOr("PATH");
  std::size_t begin = 0;
  while (begin <= path.size()) {
    // Without a further colon the end is clamped to the length: "/a:/b" gives ends 2 and 5, then
    // begin is 6 and the loop stops.
    std::size_t end = std::min(path.find(':', begin), path.size());
    fs::path folder = path.substr(begin, end - begin);
    // Empty and relative entries are not absolute and are skipped, so the answer does not depend
    // on the current folder.
    if (folder.is_absolute() && isExecutable(folder / name)) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace veze::platform
