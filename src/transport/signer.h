// Request signing: HMAC-SHA256 over device, session, time, nonce and the
// body's digest, so the engine can attribute and authenticate each POST.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "transport/client.h"

namespace veze::transport {

// "device|session|timestamp|nonce|bodySha256Hex"; an empty session gives "||".
std::string canonicalString(std::string_view deviceHash, std::string_view sessionId,
                            std::string_view timestamp, std::string_view nonce,
                            std::string_view bodySha256Hex);

struct SignatureHeaders {
  std::string device;
  std::string session;
  std::string timestamp;  // whole Unix seconds, decimal
  std::string nonce;      // 32 lower-case hex characters, new for every call
  std::string signature;  // 64 lower-case hex characters
};

// Signs `body` (exactly the bytes that are sent) at `unixSeconds` with a
// fresh nonce; fails only when the secure random source does.
Result<SignatureHeaders> sign(const Signer& signer, std::string_view body, std::int64_t unixSeconds);

// The five "X-Veze-*" headers as (name, value) pairs.
std::vector<std::pair<std::string, std::string>> headerFields(const SignatureHeaders& headers);

}  // namespace veze::transport
