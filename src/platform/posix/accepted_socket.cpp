/*
 * Finds this process's descriptor for a TCP connection by comparing the ends of its open
 * descriptors, and tests such a descriptor for a departed peer without consuming data. The search
 * goes through hasEnds, which reads each end into an Address and compares ports before numeric
 * host text. Nothing is cached or owned: the descriptor found still belongs to the HTTP library
 * and means this connection only while it stays open.
 */
#include "platform/accepted_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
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

struct Address {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);

  int port() const {
    if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
    if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
    return -1;
  }
  // Formatted as the HTTP library formats its request's addresses.
  std::string host() const {
    std::array<char, NI_MAXHOST> text{};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, text.data(), text.size(), nullptr,
                      0, NI_NUMERICHOST) != 0) {
      return "";
    }
    return text.data();
  }
};

std::optional<Address> addressOf(int fd, AddressGetter get) {
  Address address;
  // Fails for descriptors that are not sockets, which drops them from the search. On success the
  // call sets length to the size of the address, which host() needs.
  if (get(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) != 0) return std::nullopt;
  return address;
}

// Ports first: they rule out nearly every other descriptor without the
// cost of formatting an address.
bool hasEnds(int fd, const SocketEnds& ends) {
  const auto local = addressOf(fd, ::getsockname);
  if (!local || local->port() != ends.localPort) return false;
  const auto peer = addressOf(fd, ::getpeername);
  if (!peer || peer->port() != ends.peerPort) return false;
  return local->host() == ends.localAddress && peer->host() == ends.peerAddress;
}

}  // namespace

std::intptr_t findAcceptedSocket(const SocketEnds& ends) {
  std::error_code error;
  // If the folder cannot be opened, the loop runs zero times and the result is kNoSocket.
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
  // The zero timeout makes this a snapshot that never waits; no event means the connection is idle
  // but open.
  if (::poll(&watched, 1, 0) <= 0) return false;
  if ((watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  // Readable with nothing to read: the peer's end of stream.
  char next = 0;
  // MSG_PEEK leaves a waiting byte for the connection's real reader. A result of 1 or -1 counts as
  // still open.
  return ::recv(static_cast<int>(socket), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace veze::platform
