// The provider client: one forwarded call at a time per UpstreamCall, its
// answer's head first, then the body as it arrives, so a stream can be
// relayed while it is still coming. Connections are reused across calls
// (at most 10 idle, each closed after 30 s idle); environment proxy
// settings are not used.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "proxy/upstream_request.h"

namespace veze::proxy {

// The overall limit of one provider call, reading of the answer included.
inline constexpr std::chrono::seconds kProviderCallTimeout{300};

struct UpstreamHead {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

// Polled while waiting for the provider; true ends the call at once (the
// tool went away).
using Cancelled = std::function<bool()>;

class UpstreamCall {
 public:
  // Sends `request`; nothing is waited for yet.
  explicit UpstreamCall(const UpstreamRequest& request,
                        std::chrono::steady_clock::duration timeout = kProviderCallTimeout);
  ~UpstreamCall();
  UpstreamCall(const UpstreamCall&) = delete;
  UpstreamCall& operator=(const UpstreamCall&) = delete;

  // Waits for the final answer's status and headers. Errors read like a Go
  // client's: `Post "<url>": <reason>`.
  Result<UpstreamHead> head(const Cancelled& cancelled);
  // Waits for more of the body and moves what arrived into `out`; false at
  // the end of the body.
  Result<bool> read(std::string& out, const Cancelled& cancelled);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace veze::proxy
