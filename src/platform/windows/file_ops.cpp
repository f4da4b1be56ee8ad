/*
 * Acts on single file-system entries through Win32 calls and reports failures as readable errors.
 * The functions share no state: each works from the path it is given, closes whatever handle it
 * opens and turns the system's last error into a message naming that path. Code that cleans up
 * after a failed call therefore has to save the error code before the next system call.
 */
#include "platform/file_ops.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/crypto.h"
#include "base/encoding.h"
#include "platform/windows/win_text.h"

namespace veze::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kTempNameAttempts = 100;

}  // namespace

Result<EntryInfo> lstatEntry(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return fail(pathError("lstat", path, GetLastError()));
  }
  EntryType type = EntryType::kRegular;
  // The reparse test must come first, because a link to a folder carries both attributes: 0x410 is
  // 0x400 (reparse point) plus 0x10 (directory) and has to read as a link.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    type = EntryType::kSymlink;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    type = EntryType::kDirectory;
  }
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return EntryInfo{.type = type, .size = size};
}

Result<EntryInfo> statEntry(const std::filesystem::path& path) {
  auto info = lstatEntry(path);
  if (!info) return fail(pathError("stat", path, GetLastError()));
  return info;
}

Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("rename " + pathText(from) + " " + pathText(to) + ": " + systemMessage(GetLastError()));
  }
  return {};
}

Result<std::filesystem::path> createTempFile(std::string_view prefix, std::string_view suffix) {
  std::error_code ignored;
  const auto folder = std::filesystem::temp_directory_path(ignored);
  DWORD code = ERROR_FILE_EXISTS;
  std::filesystem::path candidate;
  // Only a name that is already taken leads to another try; a different error ends the loop and is
  // reported with the last candidate.
  for (int attempt = 0; attempt < kTempNameAttempts && code == ERROR_FILE_EXISTS; ++attempt) {
    auto random = crypto::randomBytes(6);
    if (!random) return fail(random.error());
    candidate = folder / widen(std::string(prefix) + hexEncode(*random) + std::string(suffix));
    // CREATE_NEW checks and creates in one step, so two processes can never both claim the same
    // name.
    HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return candidate;
    }
    code = GetLastError();
  }
  return fail(pathError("open", candidate, code));
}

Status makeExecutable(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return fail(pathError("chmod", path, GetLastError()));
  }
  return {};
}

Status zeroFill(const std::filesystem::path& path, std::uint64_t size, std::size_t chunk) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(pathError("open", path, GetLastError()));
  const std::string zeros(chunk, '\0');
  for (std::uint64_t written = 0; written < size;) {
    // The last write is cut to what remains: size 10 with chunk 4 writes 4, 4 and 2 bytes. The
    // chunk must be above zero for the loop to advance.
    const auto count = static_cast<DWORD>(std::min<std::uint64_t>(chunk, size - written));
    DWORD done = 0;
    if (!WriteFile(file, zeros.data(), count, &done, nullptr)) {
      const DWORD code = GetLastError();
      FlushFileBuffers(file);
      CloseHandle(file);
      return fail(pathError("write", path, code));
    }
    written += done;
  }
  FlushFileBuffers(file);
  if (!CloseHandle(file)) return fail(pathError("close", path, GetLastError()));
  return {};
}

Status removeEntry(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // A link to a folder goes through RemoveDirectoryW, which drops the link and leaves the target's
  // contents alone. A real folder falls to DeleteFileW, which refuses it.
  const bool directoryLink = attributes != INVALID_FILE_ATTRIBUTES &&
                             (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                             (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool removed = directoryLink ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!removed) return fail(pathError("remove", path, GetLastError()));
  return {};
}

}  // namespace veze::platform
