/*
 * Maps a request's host and path to one of a fixed set of engine paths, and normalises Host
 * headers for that lookup. Hosts are compared exactly, so callers pass them through
 * hostWithoutPort first.
 */
#include "engine_routes.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "config/deployment.h"

namespace veze::devengine {
namespace {

constexpr std::array<std::string_view, 5> kEnginePaths = {"/signal", "/telemetry", "/firewall/verdict",
                                                          "/spool-runtime", "/budget/list"};
constexpr std::string_view kFallbackPrefix = "/engine/v1";
constexpr std::string_view kProxyTelemetryPath = "/engine/v1/telemetry";

bool isEnginePath(std::string_view path) {
  return std::ranges::find(kEnginePaths, path) != kEnginePaths.end();
}

}  // namespace

std::string enginePathFor(std::string_view host, std::string_view path) {
  if (host == config::kEngineHost) {
    if (isEnginePath(path)) return std::string(path);
    // The one prefixed path the engine host takes: "/engine/v1/signal" on that host gives "".
    return path == kProxyTelemetryPath ? "/telemetry" : "";
  }
  if ((host == config::kApexHost || host == config::kApiHost) && startsWith(path, kFallbackPrefix)) {
    // "/engine/v1/signal" leaves "/signal". A longer word such as "/engine/v1x" leaves "x", which
    // is not in the list.
    const std::string_view rest = path.substr(kFallbackPrefix.size());
    if (isEnginePath(rest)) return std::string(rest);
  }
  return "";
}

std::string hostWithoutPort(std::string_view hostHeader) {
  std::string host = toLowerAscii(hostHeader);
  const auto colon = host.rfind(':');
  // A "]" after the last colon means that the colon belongs to an IPv6 address: "[::1]" stays
  // whole, while "[::1]:8443" becomes "[::1]".
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.resize(colon);
  return host;
}

}  // namespace veze::devengine
