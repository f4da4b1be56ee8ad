/*
 * Wraps POSIX file calls and turns a failing call's errno into an error that names the operation
 * and the path. The functions share no state. lstatEntry, renameFile and removeEntry act on a
 * symbolic link itself and zeroFill refuses one as the last path component, whereas statEntry and
 * makeExecutable follow it. Descriptors sit in a UniqueFd and are closed explicitly on success so
 * that an error from close is reported too.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace veze::platform {

namespace {

EntryInfo entryInfo(const struct stat& info) {
  EntryType type = EntryType::kOther;
  if (S_ISREG(info.st_mode)) type = EntryType::kRegular;
  if (S_ISDIR(info.st_mode)) type = EntryType::kDirectory;
  // Only lstatEntry can report this type, since stat has already followed the link.
  if (S_ISLNK(info.st_mode)) type = EntryType::kSymlink;
  return EntryInfo{.type = type, .size = static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

Result<EntryInfo> lstatEntry(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(pathError("lstat", path, errno));
  return entryInfo(info);
}

Result<EntryInfo> statEntry(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(pathError("stat", path, errno));
  return entryInfo(info);
}

Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return fail("rename " + from.string() + " " + to.string() + ": " + errnoText(errno));
  }
  return {};
}

Result<std::filesystem::path> createTempFile(std::string_view prefix, std::string_view suffix) {
  std::error_code ignored;
  std::string pattern =
      (std::filesystem::temp_directory_path(ignored) / (std::string(prefix) + "XXXXXX")).string() +
      std::string(suffix);
  // mkstemps replaces the six X in place, so pattern then holds the real name. The suffix length
  // tells it where they end: 4 for "a-XXXXXX.bin".
  UniqueFd fd(::mkstemps(pattern.data(), static_cast<int>(suffix.size())));
  if (!fd) return fail(pathError("open", pattern, errno));
  if (int code = fd.close()) return fail(pathError("close", pattern, code));
  return std::filesystem::path(pattern);
}

Status makeExecutable(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), 0755) != 0) return fail(pathError("chmod", path, errno));
  return {};
}

Status zeroFill(const std::filesystem::path& path, std::uint64_t size, std::size_t chunk) {
  // Without O_CREAT a missing file is an error, and without O_TRUNC the zeros go over the existing
  // content instead of following a cut to zero length.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return fail(pathError("open", path, errno));
  const std::string zeros(chunk, '\0');
  for (std::uint64_t written = 0; written < size;) {
    // The last write is cut to what remains: size 10 with chunk 4 writes 4, 4 and 2 bytes.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - written));
    if (int code = writeAll(fd.get(), std::string_view(zeros).substr(0, count))) {
      ::fsync(fd.get());
      return fail(pathError("write", path, code));
    }
    written += count;
  }
  ::fsync(fd.get());
  if (int code = fd.close()) return fail(pathError("close", path, code));
  return {};
}

Status removeEntry(const std::filesystem::path& path) {
  // unlink does not remove folders, so a directory here is an error.
  if (::unlink(path.c_str()) != 0) return fail(pathError("remove", path, errno));
  return {};
}

}  // namespace veze::platform
