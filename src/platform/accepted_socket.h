// A server's accepted connection seen from outside the HTTP library that
// owns it, so a handler waiting on something slow can tell whether its
// client is still there.
#pragma once

#include <cstdint>
#include <string>

namespace veze::platform {

// Both ends of a TCP connection, addresses in numeric form.
struct SocketEnds {
  std::string localAddress;
  int localPort = -1;
  std::string peerAddress;
  int peerPort = -1;
};

inline constexpr std::intptr_t kNoSocket = -1;

// This process's socket with exactly these ends, or kNoSocket. It looks
// at every open descriptor: call it once per connection, not per request.
std::intptr_t findAcceptedSocket(const SocketEnds& ends);

// True once the peer has closed the connection or it broke; data still
// waiting to be read does not count.
bool peerHasClosed(std::intptr_t socket);

}  // namespace veze::platform
