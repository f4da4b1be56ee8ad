#include "proxy/tool_connection.h"

#include <httplib.h>
#include <openssl/ssl.h>

namespace veze::proxy {
namespace {

// Longer than nearly every whole answer takes, so only a stalled call or a
// long stream ever looks; a second is soon enough to let a stalled one go.
constexpr std::chrono::seconds kLookAfter{1};

}  // namespace

ToolConnection::ToolConnection(const httplib::Request& request)
    : ends_{.localAddress = request.local_addr,
            .localPort = request.local_port,
            .peerAddress = request.remote_addr,
            .peerPort = request.remote_port},
      tlsSocket_(request.ssl != nullptr ? SSL_get_fd(request.ssl) : platform::kNoSocket),
      firstLook_(std::chrono::steady_clock::now() + kLookAfter) {}

bool ToolConnection::gone() {
  if (std::chrono::steady_clock::now() < firstLook_) return false;
  if (!socket_)
    socket_ = tlsSocket_ != platform::kNoSocket ? tlsSocket_ : platform::findAcceptedSocket(ends_);
  return *socket_ != platform::kNoSocket && platform::peerHasClosed(*socket_);
}

}  // namespace veze::proxy
