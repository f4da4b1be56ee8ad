// One HTTPS request/response on the process's kept connections, with
// the settings every client of this module shares. Redirects are not followed
// here; see redirects.h.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "transport/client.h"

namespace veze::transport {

// How long connecting (TCP and the TLS handshake) may take at most.
inline constexpr std::chrono::milliseconds kDialLimit{3000};

struct HttpRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;  // nullopt: no body at all
  HeaderFields headers;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds connectLimit = kDialLimit;
  // A signed body is sent at most once: when a reused connection dies
  // before any answer, the exchange fails instead of repeating the request
  // with the same signature.
  bool sendBodyOnce = false;
  // A connection of its own, closed after the exchange, instead of a kept
  // one: for a request sent alongside another to the same host.
  bool ownConnection = false;
};

struct HttpReply {
  long status = 0;  // 0 when no response arrived
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string redirectUrl;                     // absolute Location of a 3xx
  // Why the exchange failed, worded like a Go transport error (without the
  // method and URL in front). With a status, the body broke off.
  std::optional<std::string> failure;
  // The failure was the connect or TLS limit running out before the
  // connection was up: nothing answered at all.
  bool connectTimedOut = false;
};

HttpReply exchange(const HttpRequest& request);

// Closes the connections that idle handles keep, for a long-running process
// whose callers have all gone quiet: an engine ends idle connections soon
// anyway, and each would hold a descriptor until the next exchange.
void closeIdleConnections();

}  // namespace veze::transport
