#include "platform/accepted_socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace veze::platform {
namespace {

using AddressGetter = int (*)(int, sockaddr*, socklen_t*);

struct Endpoint {
  std::string address;
  int port = -1;
};

// Formatted as the HTTP library formats its request's addresses.
std::optional<Endpoint> endpointOf(int fd, AddressGetter get) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  if (get(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
  if (storage.ss_family != AF_INET && storage.ss_family != AF_INET6) return std::nullopt;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host.data(), host.size(), service.data(),
                    service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return std::nullopt;
  }
  return Endpoint{.address = host.data(), .port = std::atoi(service.data())};
}

bool hasEnds(int fd, const SocketEnds& ends) {
  const auto local = endpointOf(fd, ::getsockname);
  if (!local || local->port != ends.localPort || local->address != ends.localAddress) return false;
  const auto peer = endpointOf(fd, ::getpeername);
  return peer && peer->port == ends.peerPort && peer->address == ends.peerAddress;
}

}  // namespace

std::intptr_t findAcceptedSocket(const SocketEnds& ends) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/fd", error)) {
    char* end = nullptr;
    const std::string name = entry.path().filename().string();
    const long fd = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0') continue;
    if (hasEnds(static_cast<int>(fd), ends)) return fd;
  }
  return kNoSocket;
}

bool peerHasClosed(std::intptr_t socket) {
  pollfd watched{.fd = static_cast<int>(socket), .events = POLLIN, .revents = 0};
  if (::poll(&watched, 1, 0) <= 0) return false;
  if ((watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  // Readable with nothing to read: the peer's end of stream.
  char next = 0;
  return ::recv(static_cast<int>(socket), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace veze::platform
