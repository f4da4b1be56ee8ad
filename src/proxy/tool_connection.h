// Whether the tool that made a call is still connected. A provider that
// stalls must not keep a call (its thread and its provider connection)
// alive after the tool has gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/accepted_socket.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace veze::proxy {

class ToolConnection {
 public:
  explicit ToolConnection(const httplib::Request& request);

  // False during the first moments of a call: finding the connection looks
  // at every open descriptor, a cost only a slow call is worth.
  bool gone();

 private:
  platform::SocketEnds ends_;
  std::intptr_t tlsSocket_;
  std::chrono::steady_clock::time_point firstLook_;
  std::optional<std::intptr_t> socket_;
};

}  // namespace veze::proxy
