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

// Winsock reports through its own last error, not errno, and the C
// library has no text for socket errors.
std::string lastBindFailure() {
  const int code = WSAGetLastError();
  return systemMessage(static_cast<DWORD>(code != 0 ? code : WSAEADDRNOTAVAIL));
}

}  // namespace veze::platform
