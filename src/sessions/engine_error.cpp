/*
 * Words engine refusals for the user, replacing the raw reply with advice when the engine rejected
 * the device's signature.
 */
#include "sessions/engine_error.h"

#include <fmt/format.h>

#include "base/json_read.h"

namespace veze::sessions {
namespace {

constexpr std::string_view kSignatureRejected = "hmac-mismatch";
constexpr std::string_view kSignatureRejectedAdvice =
    "The engine rejected this device's request signature; contact support to re-provision the device.";

// The reply's "error" string; empty when the body is not an object holding one.
std::string engineErrorCode(std::string_view body) {
  auto document = json::parse(body);
  // A body that isn't JSON gives an empty code, which matches no known code, so the caller falls
  // back to showing the body as received.
  if (!document) return {};
  json::FieldReader reader(*document, "engineError");
  std::string code;
  reader.string("error", code);
  return code;
}

}  // namespace

std::string engineRefusedMsg(long status, std::string_view body) {
  return fmt::format("engine refused (HTTP {}): {}", status, body);
}

std::string engineErrorMsg(std::string_view context, std::string_view shortId, long status,
                           std::string_view body) {
  if (engineErrorCode(body) == kSignatureRejected) {
    return fmt::format("{} ({}) — authentication failed. {}", context, shortId, kSignatureRejectedAdvice);
  }
  // For example, "session resumed", "1a2b3c4d", 503 and "busy" give "session resumed (1a2b3c4d) —
  // engine refused (HTTP 503): busy".
  return fmt::format("{} ({}) — {}", context, shortId, engineRefusedMsg(status, body));
}

}  // namespace veze::sessions
