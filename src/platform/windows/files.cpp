// Whole-file reads and writes, folder creation and removal on Windows.
// Permission modes have no Windows counterpart and are ignored: files in
// the user's profile are private to the account already.

#include "platform/files.h"

#include <windows.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "platform/windows/win_text.h"

namespace veze::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns a file handle and closes it on scope exit.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closing early lets a caller see a failed close, which the destructor would swallow. The handle
  // is marked invalid afterwards, so a second call does nothing and returns true.
  bool close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// The Handle is built directly in the caller's variable, so the deleted copy constructor is no
// obstacle. The disposition alone decides whether an existing file is emptied, kept or refused.
Handle openForWrite(const std::filesystem::path& path, DWORD disposition) {
  return Handle(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Writes every byte; 0 or the system error code.
DWORD writeAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    // WriteFile counts in 32 bits, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes writes of 1, 1 and 0.5 GiB when each completes in full.
    DWORD chunk = data.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(file, data.data(), chunk, &written, nullptr)) return GetLastError();
    data.remove_prefix(written);
  }
  return 0;
}

bool isDirectory(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Fills the freshly created temporary `temp`, flushes it when asked and
// moves it over `path`; the temporary is removed on failure.
Status commitTemporary(Handle& file, const std::filesystem::path& temp, const std::filesystem::path& path,
                       std::string_view data, Flush flush = Flush::kDurable) {
  // The error is built before this runs, so the cleanup calls cannot overwrite its code. The
  // handle is closed first because an open one would keep the deleted file's entry in place.
  auto abandon = [&](Error error) {
    file.close();
    DeleteFileW(temp.c_str());
    return fail(std::move(error));
  };
  if (DWORD code = writeAll(file.get(), data)) return abandon(pathError("write", temp, code));
  const bool durable = flush == Flush::kDurable;
  // The data must reach the disk before the move; otherwise a power loss could leave the final
  // name pointing at unwritten content. Without kDurable both this flush and the write-through
  // move are skipped.
  if (durable && !FlushFileBuffers(file.get())) return abandon(pathError("sync", temp, GetLastError()));
  if (!file.close()) return abandon(pathError("close", temp, GetLastError()));
  const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(temp.c_str(), path.c_str(), moveFlags)) {
    DWORD code = GetLastError();
    return abandon(Error("rename " + pathText(temp) + " " + pathText(path) + ": " + systemMessage(code)));
  }
  return {};
}

}  // namespace

Result<std::string> readFile(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(pathError("open", path, GetLastError()));
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      return fail(pathError("read", path, GetLastError()));
    }
    // A successful read of zero bytes marks the end of the file, so an empty file gives an empty
    // string and not an error.
    if (read == 0) return content;
    content.append(buffer, read);
  }
}

bool fileExists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Works from the leaf upwards: for C:\a\b\c with only C:\a present, the call for c first recurses
// to create b, then creates c. A folder that exists already is a success, while a file in its
// place is an error.
Status makeDirs(const std::filesystem::path& dir, unsigned mode) {
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fail(pathError("mkdir", dir, ERROR_DIRECTORY));
  }
  std::filesystem::path parent = dir.parent_path();
  // The parent of a root is the root itself and a single relative name has an empty parent; both
  // tests are needed to end the recursion.
  if (!parent.empty() && parent != dir) {
    if (auto made = makeDirs(parent, mode); !made) return made;
  }
  if (!CreateDirectoryW(dir.c_str(), nullptr)) {
    // Saved before isDirectory, whose own system call may replace the last error.
    DWORD code = GetLastError();
    if (isDirectory(dir)) return {};  // created meanwhile by another process
    return fail(pathError("mkdir", dir, code));
  }
  return {};
}

// CREATE_ALWAYS empties an existing file before the new bytes arrive, so a reader may meet partial
// content; writeFileAtomic keeps the old content in place until the new is complete.
Status writeFile(const std::filesystem::path& path, std::string_view data, unsigned) {
  Handle file = openForWrite(path, CREATE_ALWAYS);
  if (!file) return fail(pathError("open", path, GetLastError()));
  if (DWORD code = writeAll(file.get(), data)) return fail(pathError("write", path, code));
  if (!file.close()) return fail(pathError("close", path, GetLastError()));
  return {};
}

Status overwriteFile(const std::filesystem::path& path, std::string_view data, unsigned) {
  Handle file = openForWrite(path, OPEN_ALWAYS);
  if (!file) return fail(pathError("open", path, GetLastError()));
  if (DWORD code = writeAll(file.get(), data)) return fail(pathError("write", path, code));
  // OPEN_ALWAYS keeps the old bytes, so the file is cut where writing stopped. Without this, 4 new
  // bytes over 10 old ones would leave 6 stale bytes at the end.
  if (!SetEndOfFile(file.get())) return fail(pathError("truncate", path, GetLastError()));
  if (!file.close()) return fail(pathError("close", path, GetLastError()));
  return {};
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned) {
  auto suffix = crypto::randomBytes(6);
  if (!suffix) return fail(suffix.error());
  std::filesystem::path temp = path;
  // The temporary sits beside the target because the move is not allowed to copy across volumes.
  // Six random bytes become 12 hex digits after ".tmp-".
  temp += L".tmp-" + widen(hexEncode(*suffix));

  Handle file = openForWrite(temp, CREATE_NEW);
  if (!file) return fail(pathError("open", temp, GetLastError()));
  return commitTemporary(file, temp, path, data);
}

Status writeFileVia(const std::filesystem::path& path, const std::filesystem::path& tmpPath,
                    std::string_view data, unsigned mode) {
  return writeFileVia(path, tmpPath, data, mode, Flush::kDurable);
}

Status writeFileVia(const std::filesystem::path& path, const std::filesystem::path& tmpPath,
                    std::string_view data, unsigned mode, Flush flush) {
  // CREATE_NEW makes the agreed temporary name act as a lock between writers: one gets the file,
  // the others see that it exists and take the fallback below.
  Handle file = openForWrite(tmpPath, CREATE_NEW);
  if (!file) {
    DWORD code = GetLastError();
    // Another writer holds the temporary: a unique sibling, flushed anyway.
    if (code == ERROR_FILE_EXISTS) return writeFileAtomic(path, data, mode);
    return fail(pathError("open", tmpPath, code));
  }
  return commitTemporary(file, tmpPath, path, data, flush);
}

Status replaceUserFile(const std::filesystem::path& path, std::string_view data, unsigned newFileMode) {
  std::filesystem::path target = path;
  std::error_code error;
  // Links are followed to the final file so that the replacement lands there and the link itself
  // survives. The limit of 40 hops ends a cycle of links.
  for (int hop = 0; hop < 40 && std::filesystem::is_symlink(target, error); ++hop) {
    std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) break;
    // A relative link counts from the folder that holds it: D:\cfg\a pointing to ..\b becomes
    // D:\cfg\..\b.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  // A missing target passes and is created. Folders and read-only files are refused before any
  // temporary is written, and the error names the path the caller gave, not the resolved one.
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(pathError("open", path, ERROR_ACCESS_DENIED));
    if (attributes & FILE_ATTRIBUTE_READONLY) return fail(pathError("open", path, ERROR_ACCESS_DENIED));
  }
  return writeFileAtomic(target, data, newFileMode);
}

Status syncFile(const std::filesystem::path& path) {
  // FlushFileBuffers needs a handle with write access, although nothing is written; OPEN_EXISTING
  // keeps a missing file from being created.
  Handle file = openForWrite(path, OPEN_EXISTING);
  if (!file) return fail(pathError("open", path, GetLastError()));
  // The folder's entry is in the file system's journal, which this flushes
  // along with the file.
  if (!FlushFileBuffers(file.get())) return fail(pathError("sync", path, GetLastError()));
  return {};
}

// No helper here flushes a file handed over by name.
bool canFlushDetached() { return false; }

// Fails for any list, even an empty one, in line with canFlushDetached returning false.
Status flushDetached(const std::vector<std::filesystem::path>&) {
  return fail("no helper flushes files on this system");
}

Status removeFile(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return {};
  DWORD code = GetLastError();
  // A file or folder that is already gone counts as removed, so repeating the call is harmless.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  return fail(pathError("remove", path, code));
}

}  // namespace veze::platform
