/*
 * Runs a request's checks in a fixed order and returns the first failure's code; only the nonce
 * set, guarded by the mutex, changes between calls.
 */
#include "signature_check.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <chrono>
#include <cstdlib>

#include "base/crypto.h"

namespace veze::devengine {
namespace {

constexpr long long kMaxClockSkewSeconds = 300;

long long unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool sameText(std::string_view a, std::string_view b) {
  // Sizes must match first, since CRYPTO_memcmp reads the same length from both; its timing
  // doesn't reveal where they differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string SignatureCheck::check(const HeaderLookup& header, std::string_view body) {
  const std::string device = header("X-Veze-Device");
  const std::string session = header("X-Veze-Session");
  const std::string timestamp = header("X-Veze-Timestamp");
  const std::string nonce = header("X-Veze-Nonce");
  const std::string signature = header("X-Veze-Signature");
  if (device.empty() || timestamp.empty() || nonce.empty() || signature.empty()) return "missing-signature";
  if (device != trusted_.deviceHash) return "unknown-device";
  char* end = nullptr;
  const long long stamp = std::strtoll(timestamp.c_str(), &end, 10);
  // Trailing text fails, as in "170x"; a stamp 300 seconds off either way passes, 301 doesn't.
  if (*end != '\0' || std::llabs(unixNow() - stamp) > kMaxClockSkewSeconds) return "stale-timestamp";
  // Session may be empty, which leaves "||" after the device.
  const std::string canonical =
      fmt::format("{}|{}|{}|{}|{}", device, session, timestamp, nonce, crypto::sha256Hex(body));
  if (!sameText(crypto::hmacSha256Hex(trusted_.key, canonical), signature)) return "hmac-mismatch";
  // Recording the nonce last keeps requests with a wrong HMAC from using it up.
  std::lock_guard lock(mutex_);
  return seenNonces_.insert(nonce).second ? "" : "nonce-reused";
}

}  // namespace veze::devengine
