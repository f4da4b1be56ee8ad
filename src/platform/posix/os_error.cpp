// Go-shaped path errors from errno values.

#include "platform/posix/os_error.h"

#include <cerrno>
#include <cstring>

namespace veze::platform {

std::string errnoText(int code) {
  char buffer[256];
  // GNU strerror_r: returns the message, in `buffer` or a static string.
  std::string text = strerror_r(code, buffer, sizeof buffer);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error pathError(std::string_view op, const std::filesystem::path& path, int code) {
  return Error(std::string(op) + " " + path.string() + ": " + errnoText(code),
               code == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

}  // namespace veze::platform
