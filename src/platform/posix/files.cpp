// Whole-file reads and writes, folder creation and removal on POSIX.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"
#include "platform/process.h"

namespace veze::platform {
namespace {

// Flushes a folder's entry table so a rename inside it survives a crash.
// Best effort: some file systems refuse to sync a folder.
void syncDir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Fills the freshly created temporary `temp`, flushes it when asked and
// renames it over `path`; the temporary is removed on failure.
Status commitTemporary(UniqueFd& fd, const std::string& temp, const std::filesystem::path& path,
                       std::string_view data, unsigned mode, Flush flush) {
  auto abandon = [&](Error error) {
    fd.close();
    ::unlink(temp.c_str());
    return fail(std::move(error));
  };
  if (mode != 0600 && ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) {
    return abandon(pathError("chmod", temp, errno));
  }
  if (int code = writeAll(fd.get(), data)) return abandon(pathError("write", temp, code));
  if (flush == Flush::kDurable && ::fsync(fd.get()) != 0) return abandon(pathError("sync", temp, errno));
  if (int code = fd.close()) return abandon(pathError("close", temp, code));
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return abandon(Error("rename " + temp + " " + path.string() + ": " + errnoText(errno)));
  }
  if (flush == Flush::kDurable) syncDir(path.parent_path());
  return {};
}

// Where a chain of symbolic links ends; the path itself when it is no link.
// A dangling link ends at the missing target, which is then created.
std::filesystem::path finalTarget(const std::filesystem::path& path) {
  constexpr int kMaxLinkHops = 40;  // the kernel's own limit
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code error;
    std::filesystem::path next = std::filesystem::read_symlink(current, error);
    if (error) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

// commitTemporary through a sibling of a unique name.
Status commitUniqueTemporary(const std::filesystem::path& path, std::string_view data, unsigned mode,
                             Flush flush) {
  std::string temp = path.string() + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // unique name, mode 0600
  if (!fd) return fail(pathError("open", path.string() + ".tmp-*", errno));
  return commitTemporary(fd, temp, path, data, mode, flush);
}

}  // namespace

Result<std::string> readFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(pathError("open", path, errno));
  std::string content;
  if (int code = readAll(fd.get(), content)) return fail(pathError("read", path, code));
  return content;
}

bool fileExists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Status makeDirs(const std::filesystem::path& dir, unsigned mode) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return fail(pathError("mkdir", dir, ENOTDIR));
  }
  std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto made = makeDirs(parent, mode); !made) return made;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) {
    int code = errno;
    // Another process may have created it in the meantime.
    if (::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(pathError("mkdir", dir, code));
  }
  return {};
}

Status writeFile(const std::filesystem::path& path, std::string_view data, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd) return fail(pathError("open", path, errno));
  if (int code = writeAll(fd.get(), data)) return fail(pathError("write", path, code));
  if (int code = fd.close()) return fail(pathError("close", path, code));
  return {};
}

Status overwriteFile(const std::filesystem::path& path, std::string_view data, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd) return fail(pathError("open", path, errno));
  if (int code = writeAll(fd.get(), data)) return fail(pathError("write", path, code));
  if (::ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0)
    return fail(pathError("truncate", path, errno));
  if (int code = fd.close()) return fail(pathError("close", path, code));
  return {};
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned mode) {
  return commitUniqueTemporary(path, data, mode, Flush::kDurable);
}

Status writeFileVia(const std::filesystem::path& path, const std::filesystem::path& tmpPath,
                    std::string_view data, unsigned mode) {
  return writeFileVia(path, tmpPath, data, mode, Flush::kDurable);
}

Status writeFileVia(const std::filesystem::path& path, const std::filesystem::path& tmpPath,
                    std::string_view data, unsigned mode, Flush flush) {
  UniqueFd fd(::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == EEXIST) return commitUniqueTemporary(path, data, mode, flush);
    return fail(pathError("open", tmpPath, errno));
  }
  return commitTemporary(fd, tmpPath.string(), path, data, mode, flush);
}

Status replaceUserFile(const std::filesystem::path& path, std::string_view data, unsigned newFileMode) {
  std::filesystem::path target = finalTarget(path);
  unsigned mode = newFileMode;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(pathError("open", path, EISDIR));
    // Renaming over a read-only file would succeed; the user marked it so
    // to keep tools from changing it. A file nobody may write counts as
    // read-only even for the superuser.
    if (::access(target.c_str(), W_OK) != 0) return fail(pathError("open", path, errno));
    if ((info.st_mode & 0222) == 0) return fail(pathError("open", path, EACCES));
    mode = info.st_mode & 07777;
  }
  std::string temp = target.string() + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) {
    if (errno == EACCES) return writeFile(target, data, mode);
    return fail(pathError("open", target.string() + ".tmp-*", errno));
  }
  return commitTemporary(fd, temp, target, data, mode, Flush::kDurable);
}

Status syncFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(pathError("open", path, errno));
  if (::fsync(fd.get()) != 0) return fail(pathError("sync", path, errno));
  syncDir(path.parent_path());
  return {};
}

bool canFlushDetached() { return true; }

Status flushDetached(const std::vector<std::filesystem::path>& files) {
  // coreutils' sync flushes every file or folder it is given, and goes on
  // past one that is gone.
  std::vector<std::string> argv = {"/bin/sync", "--"};
  std::vector<std::string> folders;
  for (const auto& file : files) {
    argv.push_back(file.string());
    std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
  }
  argv.insert(argv.end(), folders.begin(), folders.end());
  return spawnOrphan(argv);
}

Status removeFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(pathError("remove", path, errno));
  return {};
}

}  // namespace veze::platform
