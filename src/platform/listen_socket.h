// Options of a listening socket.
#pragma once

#include <cstdint>
#include <string>

namespace veze::platform {

// Lets a server listen again at once on a port whose earlier connections
// are still winding down, without letting two live servers share the port.
void allowQuickRelisten(std::intptr_t socket);

// Why the last bind of this thread failed, as the C library words it
// ("Address already in use"); the caller clears errno before the bind.
std::string lastBindFailure();

}  // namespace veze::platform
