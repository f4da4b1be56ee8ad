#include "platform/listen_socket.h"

#include <winsock2.h>

#include "platform/windows/win_text.h"

namespace veze::platform {

// Windows lets a port be taken over with SO_REUSEADDR; exclusive use keeps
// a second server out, and relistening is not held up there anyway.
void allowQuickRelisten(std::intptr_t socket) {
  const BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof(yes));
}

// Winsock reports through its own last error, not errno. The failures a
// listener meets read as they do on the other systems, so one message
// holds everywhere; Wine has no system text for them at all.
std::string lastBindFailure() {
  switch (const int code = WSAGetLastError()) {
    case 0:
    case WSAEADDRNOTAVAIL:
      return "cannot assign requested address";
    case WSAEADDRINUSE:
      return "address already in use";
    case WSAEACCES:
      return "permission denied";
    default:
      return systemMessage(static_cast<DWORD>(code));
  }
}

}  // namespace veze::platform
