// One HTTPS request/response on the process-wide connection pool, with the
// settings every client of this module shares. Redirects are not followed
// here; see redirects.h.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "transport/client.h"

namespace veze::transport {

struct HttpRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;  // nullopt: no body at all
  HeaderFields headers;
  std::chrono::steady_clock::time_point deadline;
};

struct HttpReply {
  long status = 0;  // 0 when no response arrived
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string redirectUrl;                     // absolute Location of a 3xx
  // Why the exchange failed, worded like a Go transport error (without the
  // method and URL in front). With a status, the body broke off.
  std::optional<std::string> failure;
};

HttpReply exchange(const HttpRequest& request);

}  // namespace veze::transport
