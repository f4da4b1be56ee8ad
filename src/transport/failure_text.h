// Transport failures worded the way a Go HTTP client words them, so that
// messages read the same whatever produced them; anything without a
// well-known wording keeps libcurl's own text.
#pragma once

#include <string>
#include <string_view>

namespace veze::transport {

struct TransportFacts {
  int curlCode = 0;
  std::string curlText;  // libcurl's error buffer, or its code's text
  long status = 0;       // response status when one arrived
  bool tcpConnected = false;
  bool deadlinePassed = false;  // the caller's overall limit ran out
  std::string hostname;         // the URL's host name
  std::string dialAddress;      // "ip:port" dialled, as well as known
  int osErrno = 0;
  std::string tlsReason;  // recorded by the TLS verification, if any
};

std::string describeFailure(const TransportFacts& facts);

// "Post", "Get": the operation name of a Go url.Error for `method`.
std::string urlErrorOp(std::string_view method);

// `Op "url": reason`.
std::string urlError(std::string_view method, std::string_view url, std::string_view reason);

}  // namespace veze::transport
