// Checks the signing headers of engine requests the way the engine does:
// known device, timestamp within five minutes, HMAC over the canonical
// string, and no nonce twice.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace veze::devengine {

// Whose signatures are accepted.
struct Credentials {
  std::string deviceHash;
  std::string key;  // raw session key bytes
};

class SignatureCheck {
 public:
  using HeaderLookup = std::function<std::string(std::string_view name)>;

  explicit SignatureCheck(Credentials trusted) : trusted_(std::move(trusted)) {}

  // "" when the request is genuine, else the error code the engine answers
  // with: "missing-signature", "unknown-device", "stale-timestamp",
  // "hmac-mismatch" or "nonce-reused".
  std::string check(const HeaderLookup& header, std::string_view body);

 private:
  Credentials trusted_;
  std::mutex mutex_;
  std::set<std::string> seenNonces_;
};

}  // namespace veze::devengine
