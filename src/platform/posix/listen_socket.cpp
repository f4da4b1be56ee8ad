#include "platform/listen_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace veze::platform {

void allowQuickRelisten(std::intptr_t socket) {
  const int yes = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

std::string lastBindFailure() {
  // A failure that set no errno (an address that did not resolve) reads as
  // an address that cannot be used.
  return std::generic_category().message(errno != 0 ? errno : EADDRNOTAVAIL);
}

}  // namespace veze::platform
