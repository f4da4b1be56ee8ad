// The service's three hosts and the public keys pinned for them.
#pragma once

#include <string_view>

namespace veze::transport {

// Exact, case-sensitive match against the apex, engine and API hosts; a
// host with a port is not one of them.
bool isAllowedHost(std::string_view host);

// True when `spkiSha256Hex` is one of the pins, compared ignoring case.
bool isPinnedKey(std::string_view spkiSha256Hex);

}  // namespace veze::transport
