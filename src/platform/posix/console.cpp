// Standard input on POSIX.

#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/unique_fd.h"

namespace veze::platform {

bool stdinIsInteractive() {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) return true;
  // /dev/null is a character device too, so it counts as interactive.
  return S_ISCHR(info.st_mode);
}

std::string readAllStdin() {
  std::string content;
  // Input read before an error is dropped, so a failure looks like empty input.
  if (readAll(STDIN_FILENO, content) != 0) return "";
  return content;
}

}  // namespace veze::platform
