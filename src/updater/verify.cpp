/*
 * Checks a staged binary against its detached signature. VerifySignature supplies the built-in key
 * and leaves the work to verifySignatureWithKey, which reads both files whole and checks the
 * signature's size before any cryptography.
 */
#include "updater/verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "base/crypto.h"
#include "base/encoding.h"
#include "config/deployment.h"
#include "platform/files.h"

namespace veze::updater {
namespace {

// constexpr so that the static_assert below can run it on the configured key while compiling.
constexpr bool isHexText(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// A deployment with a malformed key fails to build instead of shipping an
// updater that can verify nothing.
static_assert(config::kReleasePublicKeyHex.size() == 64 && isHexText(config::kReleasePublicKeyHex),
              "the release-signing public key must be 64 hex characters (32 bytes)");

const std::string& releasePublicKey() {
  // Decoded once, on first use. The static_assert admits only 64 hex digits, so value() has a
  // result to return, and the 64 digits give 32 bytes.
  static const std::string key = hexDecode(config::kReleasePublicKeyHex).value();
  return key;
}

}  // namespace

Status verifySignatureWithKey(std::string_view publicKey, const std::filesystem::path& binaryPath,
                              const std::filesystem::path& signaturePath) {
  auto binary = platform::readFile(binaryPath);
  if (!binary) return fail(binary.error().wrap("read binary"));
  auto signature = platform::readFile(signaturePath);
  if (!signature) return fail(signature.error().wrap("read signature"));
  // Only the raw form passes: the same signature written as hex would be 128 bytes long and is
  // refused here with both sizes in the message.
  if (signature->size() != kSignatureSize) {
    return fail(fmt::format("invalid signature size: got {}, want {}", signature->size(), kSignatureSize));
  }
  if (!crypto::ed25519Verify(publicKey, *binary, *signature)) return fail("signature verification failed");
  return {};
}

Status VerifySignature(const std::filesystem::path& binaryPath, const std::filesystem::path& signaturePath) {
  return verifySignatureWithKey(releasePublicKey(), binaryPath, signaturePath);
}

}  // namespace veze::updater
