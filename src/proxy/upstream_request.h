// One incoming model call and the request that forwards it to a provider.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "proxy/headers.h"

namespace veze::proxy {

inline constexpr std::string_view kMissingAuthorization = "missing Authorization header";

struct ProxiedRequest {
  std::string provider;    // "openai" or "anthropic"
  std::string method;      // as received
  std::string requestUri;  // path and query exactly as received
  HeaderMap header;        // every incoming header, canonical names
  std::string body;
  std::string model;  // set by the provider's request parser
  bool stream = false;
};

struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderMap header;
  std::string body;
};

// `target` resolved against `base` as a URI reference (RFC 3986, section 5.2).
Result<std::string> resolveReference(std::string_view base, std::string_view target);

// The provider's scheme and host with the incoming path and query, every
// end-to-end header, the body. The caller's own credentials travel with it:
// a call without a non-empty Authorization header is refused.
Result<UpstreamRequest> buildUpstreamRequest(const ProxiedRequest& request, std::string_view baseUrl);

}  // namespace veze::proxy
