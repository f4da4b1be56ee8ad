// Header maps as the proxy keeps them: canonical names ("Content-Type"),
// every value of a name in the order received.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veze::proxy {

using HeaderMap = std::map<std::string, std::vector<std::string>>;

// "content-type" -> "Content-Type": upper case at the start and after each
// hyphen, lower case elsewhere. A name holding a byte that is not an HTTP
// token character is returned unchanged.
std::string canonicalHeaderKey(std::string_view name);

// Adds one value under the canonical form of `name`.
void addHeader(HeaderMap& headers, std::string_view name, std::string value);

// The first value of `name`, or "" when there is none.
std::string firstValue(const HeaderMap& headers, std::string_view name);

// Hop-by-hop and framing headers that never cross the proxy.
bool shouldSkipHeader(std::string_view name);

// The calling tool: "X-Veze-Tool" lower-cased when set, else the first of
// the known tool names found in the lower-cased "User-Agent", else "proxy".
std::string detectClientTool(const HeaderMap& headers);

}  // namespace veze::proxy
