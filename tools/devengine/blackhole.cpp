/*
 * Runs a listener whose connections are accepted and then left silent. start() binds and hands the
 * socket to one acceptor thread, which stores each accepted descriptor; stop() raises a flag,
 * joins that thread and closes everything. The join is what lets stop() use the descriptor list
 * without a lock.
 */
#include "blackhole.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veze::devengine {
namespace {

constexpr int kBacklog = 1024;
// The longest the acceptor sleeps before it looks at the stop flag again.
constexpr int kStopCheckMs = 50;

}  // namespace

Blackhole::~Blackhole() { stop(); }

Result<int> Blackhole::start(const std::string& address, int port) {
  const std::string where = "devengine: cannot listen on " + address + ":" + std::to_string(port);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) return fail(where);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  socklen_t length = sizeof(bound);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 ||
      ::listen(listener_, kBacklog) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    stop();
    return fail(where);
  }
  port_ = ntohs(bound.sin_port);
  acceptor_ = std::thread([this] { holdConnections(); });
  return port_;
}

// Accepts so that the backlog never fills (a full backlog would turn the
// silence into refusals or SYN drops), and keeps every connection open.
void Blackhole::holdConnections() {
  while (!stopping_) {
    pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
    // A timeout or an interrupted poll only leads back to the flag check.
    if (::poll(&waiting, 1, kStopCheckMs) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    held_.push_back(connection);
    ++accepted_;
  }
}

void Blackhole::stop() {
  stopping_ = true;
  // The thread must be gone before the listener closes, or it could poll a descriptor number
  // already reused elsewhere.
  if (acceptor_.joinable()) acceptor_.join();
  for (int connection : held_) ::close(connection);
  held_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

}  // namespace veze::devengine
