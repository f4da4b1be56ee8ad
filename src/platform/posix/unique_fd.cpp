// Descriptor ownership and whole-stream reads and writes.

#include "platform/posix/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace veze::platform {

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  int result = ::close(fd_);
  // Forgotten even when the close failed: the number may be reused, and the destructor must not
  // close it again.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

int readAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the error stay in `out`, after whatever it held on entry.
      return errno;
    }
    if (n == 0) return 0;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // After a short write only the rest is retried: 4 of 10 bytes taken leaves 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace veze::platform
