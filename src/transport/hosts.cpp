/*
 * Two membership tests against the deployment's constants: hosts must match exactly, so callers
 * lower the case first where it may vary, while hex key hashes match in either case.
 */
#include "transport/hosts.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "config/deployment.h"

namespace veze::transport {

bool isAllowedHost(std::string_view host) {
  const std::array<std::string_view, 3> hosts = {config::kApexHost, config::kEngineHost, config::kApiHost};
  return std::ranges::find(hosts, host) != hosts.end();
}

bool isPinnedKey(std::string_view spkiSha256Hex) {
  return std::ranges::any_of(config::kPins,
                             [&](std::string_view pin) { return equalsIgnoreCaseAscii(pin, spkiSha256Hex); });
}

}  // namespace veze::transport
