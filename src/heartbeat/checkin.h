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
#include "heartbeat/checkin_codec.h"
#include "transport/pinned_client.h"

namespace veze::heartbeat {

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
