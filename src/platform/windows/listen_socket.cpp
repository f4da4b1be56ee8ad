#include "platform/listen_socket.h"

#include <winsock2.h>

namespace veze::platform {

// Windows lets a port be taken over with SO_REUSEADDR; exclusive use keeps
// a second server out, and relistening is not held up there anyway.
void allowQuickRelisten(std::intptr_t socket) {
  const BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof(yes));
}

}  // namespace veze::platform
