#include "platform/accepted_socket.h"

namespace veze::platform {

// Windows lists no process's sockets by their ends; a client that left is
// noticed there only when its answer cannot be written.
std::intptr_t findAcceptedSocket(const SocketEnds&) { return kNoSocket; }

bool peerHasClosed(std::intptr_t) { return false; }

}  // namespace veze::platform
