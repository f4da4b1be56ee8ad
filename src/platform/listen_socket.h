// Options of a listening socket.
#pragma once

#include <cstdint>

namespace veze::platform {

// Lets a server listen again at once on a port whose earlier connections
// are still winding down, without letting two live servers share the port.
void allowQuickRelisten(std::intptr_t socket);

}  // namespace veze::platform
