// The usage report of one proxied call: a signed POST straight to the
// engine with the proxy's pinned client. A report that fails is dropped;
// nothing is queued.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "transport/client.h"

namespace veze::proxy {

inline constexpr std::string_view kTelemetryPath = "/engine/v1/telemetry";
inline constexpr std::chrono::seconds kEngineClientTimeout{10};
inline constexpr std::chrono::seconds kReportDeadline{5};

struct TelemetryTurn {
  std::string uuid;      // the tool's internal session id, set by the caller
  std::string turnUuid;  // new for every call
  std::string tool;
  std::string model;
  std::string provider;
  std::int64_t tokensIn = 0;
  std::int64_t tokensOut = 0;
  std::int64_t thinkingTokens = 0;
  std::int64_t cachingTokens = 0;
  std::string timestamp;  // UTC, whole seconds, "Z"
};

// A turn with a fresh turn id, the current time and no session id.
TelemetryTurn buildTelemetryTurn(std::string_view model, std::string_view provider, std::string_view tool,
                                 std::int64_t tokensIn, std::int64_t tokensOut, std::int64_t thinkingTokens,
                                 std::int64_t cachingTokens);

// The report's body: eleven keys in ascending order.
Result<std::string> encodeTelemetryBody(const TelemetryTurn& turn, std::string_view userId);

// "https://<engine host>/engine/v1/telemetry".
std::string telemetryUrl();

// Who reports: the device's signer (its own session id is not used; each
// report is signed for its turn's session) and the user id.
struct Reporter {
  transport::Signer signer;
  std::string userId;
};

// Sends one report to `url`, giving up at `deadline`.
Status emitProxyTelemetryTo(std::chrono::steady_clock::time_point deadline, const std::string& url,
                            const TelemetryTurn& turn, const Reporter& reporter);
Status emitProxyTelemetry(std::chrono::steady_clock::time_point deadline, const TelemetryTurn& turn,
                          const Reporter& reporter);

}  // namespace veze::proxy
