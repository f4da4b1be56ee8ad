#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <string_view>

#include "platform/posix/os_error.h"

namespace veze::platform {
namespace {

constexpr std::string_view kSourceFailed = "secure random source failed: ";

}  // namespace

Result<std::string> secureRandomBytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  // Large requests may come back short, and a signal may interrupt the wait
  // for the pool at boot.
  while (filled < count) {
    const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string(kSourceFailed) + errnoText(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

}  // namespace veze::platform
