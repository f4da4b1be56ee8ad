// URL parsing with the leniency and the error texts of a typical Go
// net/url parser: enough to take the host apart exactly as it was written.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::transport {

struct Url {
  std::string scheme;    // lower-cased; empty when there is none
  std::string host;      // the authority's host exactly as written, port included
  std::string hostname;  // host without port and IPv6 brackets
};

// Errors read `parse "<url>": <reason>`.
Result<Url> parseUrl(std::string_view text);

}  // namespace veze::transport
