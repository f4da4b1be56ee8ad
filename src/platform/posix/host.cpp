/*
 * Identifies the running process by host name and process id.
 */
#include "platform/host.h"

#include <unistd.h>

#include <array>

namespace veze::platform {

std::string hostName() {
  std::array<char, 256> name{};
  // The byte held back stays zero, so even a truncated name is terminated.
  if (::gethostname(name.data(), name.size() - 1) != 0) return "";
  return name.data();
}

std::int64_t processId() { return ::getpid(); }

}  // namespace veze::platform
