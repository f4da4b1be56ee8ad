// Block reads of other tools' logs on Windows: wide paths, 64-bit file
// pointers, and sharing that lets the tool go on writing, renaming or
// deleting its log while it is read.

#include "platform/input_file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/windows/win_text.h"

namespace veze::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::size_t kMaxChunk = 1u << 30;  // ReadFile counts in 32 bits

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(pathError("open", path, GetLastError()));
  return InputFile(reinterpret_cast<std::intptr_t>(handle), path);
}

// The source is left holding kClosed, so its destructor does not close the handle that now belongs
// to this object.
InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Without this test a self-move would close the handle it is meant to keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (handle_ != kClosed) CloseHandle(handleOf(handle_));
  handle_ = kClosed;
}

// Keeps reading until the span is full or the file ends, so a count below the span's size means
// the end was reached: 100 bytes left and a span of 4096 return 100, and the next call returns 0
// unless the file has grown. An error discards the count even if some bytes were already placed.
Result<std::size_t> InputFile::read(std::span<char> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min(into.size() - filled, kMaxChunk));
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), into.data() + filled, chunk, &got, nullptr)) {
      return fail(pathError("read", path_, GetLastError()));
    }
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

// The offset counts from the start of the file, not from the current position. Seeking past the
// end succeeds, and the next read then returns 0.
Status InputFile::seek(std::uint64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handleOf(handle_), distance, nullptr, FILE_BEGIN)) {
    return fail(pathError("seek", path_, GetLastError()));
  }
  return {};
}

}  // namespace veze::platform
