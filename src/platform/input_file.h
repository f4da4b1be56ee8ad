// Logs that other tools keep appending to, read in large blocks from the
// start or from a remembered offset. Offsets are 64-bit everywhere (a long
// session's log may pass 2 GiB), and Windows paths go through the wide API
// so any character in a user's folder names opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace veze::platform {

class InputFile {
 public:
  // Messages read "open <path>: <reason>"; a missing file is
  // ErrorKind::kNotFound. The file stays open to writers, renames and
  // deletes by its owner while it is read.
  static Result<InputFile> open(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Fills `into` from the current position; fewer bytes only at the end of
  // the file, 0 there. Messages read "read <path>: <reason>".
  Result<std::size_t> read(std::span<char> into);
  // Moves to `offset` bytes from the start. Messages read "seek <path>: <reason>".
  Status seek(std::uint64_t offset);

 private:
  InputFile(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void close();

  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor on POSIX, a HANDLE on Windows
  std::filesystem::path path_;
};

// A path given as UTF-8 text (hook input, command-line flags), whatever the
// system's narrow code page; bytes that are not UTF-8 pass through on POSIX.
inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace veze::platform
