#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::keychain {

// The device's stored credentials.
struct Bundle {
  std::string userId;         // the user's id at the service
  std::string deviceHash;     // 64 hex characters naming the device
  std::string sessionKeyHex;  // the 32-byte request-signing key, lower-case hex
  std::int64_t issuedAtUnix = 0;

  bool operator==(const Bundle&) const = default;
};

// Compact JSON with every key, in the order user_id, device_hash,
// session_key_hex, issued_at_unix.
Result<std::string> encodeBundle(const Bundle& bundle);
// Unknown keys are ignored; the decoder's error is returned unchanged.
Result<Bundle> decodeBundle(std::string_view text);

}  // namespace veze::keychain
