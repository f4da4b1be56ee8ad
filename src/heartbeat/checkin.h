// The daemon's check-in: one signed JSON request to the service's API host,
// one JSON answer that may carry a version policy. It has its own HMAC,
// over the timestamp and the body, apart from the engine's signing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "transport/pinned_client.h"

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

// 64 lower-case hex characters: HMAC-SHA256 over "<timestamp>\n<body>".
std::string checkinSignature(std::string_view key, std::string_view timestamp, std::string_view body);

// 16 random bytes as 32 lower-case hex characters.
Result<std::string> NewNonce();

class Client {
 public:
  // The pinned client for the base URL's host, 15 s per request.
  static Result<Client> NewPinnedClient(const std::string& baseUrl, std::string deviceHash,
                                        std::string sessionKey);

  Result<Response> Send(const Request& request) const;

  const std::string& deviceHash() const { return deviceHash_; }

 private:
  Client(std::string baseUrl, std::string deviceHash, std::string sessionKey,
         transport::PinnedHttpClient http)
      : baseUrl_(std::move(baseUrl)),
        deviceHash_(std::move(deviceHash)),
        sessionKey_(std::move(sessionKey)),
        http_(std::move(http)) {}

  std::string baseUrl_;
  std::string deviceHash_;
  std::string sessionKey_;
  transport::PinnedHttpClient http_;
};

}  // namespace veze::heartbeat
