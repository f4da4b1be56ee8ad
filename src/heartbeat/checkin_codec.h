// The check-in's messages: the request the agent sends, the answer it
// reads and the refusal it reports. Outside input is decoded here only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::heartbeat {

inline constexpr std::string_view kStatusActive = "active";

struct VersionPolicy {
  std::string latest;
  std::string minSupported;
  std::string forceBelow;
  std::int64_t rolloutPercent = 0;
  std::string channel;  // carried, drives nothing
  std::string reason;   // carried, drives nothing
};

struct Request {
  std::string fingerprintHash;
  std::string agentVersion;
  std::string nonce;
  std::int64_t clientTs = 0;
  std::string hostname;  // the four host facts and the count are left out when empty or 0
  std::string os;
  std::string arch;
  std::string osVersion;
  std::int64_t proxiedCallCount = 0;
};

struct Response {
  std::string status;
  std::optional<VersionPolicy> versionPolicy;
};

// Compact JSON in the order of the fields above.
Result<std::string> encodeRequest(const Request& request);
// The answer of a 2xx check-in: "heartbeat decode: ..." when it is not a
// response, "heartbeat: empty status in response" without a status.
Result<Response> decodeResponse(std::string_view body);
// The message of a non-2xx answer: the body's "error" when it has one,
// else the raw body.
Error httpError(long status, std::string_view body);

}  // namespace veze::heartbeat
