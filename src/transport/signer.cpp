/*
 * Builds the signature headers for a request body. sign() draws a nonce, joins it with the
 * signer's identity, the time and the body's SHA-256 through canonicalString(), and keys the HMAC
 * with the signer's key; headerFields() then gives the result its wire names.
 */
#include "transport/signer.h"

#include "base/crypto.h"
#include "base/encoding.h"
#include "platform/secure_random.h"

namespace veze::transport {
namespace {

constexpr std::size_t kNonceBytes = 16;

}  // namespace

std::string canonicalString(std::string_view deviceHash, std::string_view sessionId,
                            std::string_view timestamp, std::string_view nonce,
                            std::string_view bodySha256Hex) {
  std::string out;
  // Each of the four parts is followed by a bar and the digest is not: "d", "", "17", "ab", "ff"
  // give "d||17|ab|ff".
  for (std::string_view part : {deviceHash, sessionId, timestamp, nonce}) {
    out.append(part);
    out.push_back('|');
  }
  out.append(bodySha256Hex);
  return out;
}

Result<SignatureHeaders> sign(const Signer& signer, std::string_view body, std::int64_t unixSeconds) {
  auto random = platform::secureRandomBytes(kNonceBytes);
  if (!random) return fail(random.error());
  SignatureHeaders headers{.device = signer.deviceHash,
                           .session = signer.sessionId,
                           .timestamp = std::to_string(unixSeconds),
                           .nonce = hexEncode(*random),
                           .signature = {}};
  // The canonical string is read back from `headers`, so the signed values are the very ones that
  // are sent.
  headers.signature =
      crypto::hmacSha256Hex(signer.key, canonicalString(headers.device, headers.session, headers.timestamp,
                                                        headers.nonce, crypto::sha256Hex(body)));
  return headers;
}

std::vector<std::pair<std::string, std::string>> headerFields(const SignatureHeaders& headers) {
  return {{"X-Veze-Device", headers.device},
          {"X-Veze-Session", headers.session},
          {"X-Veze-Timestamp", headers.timestamp},
          {"X-Veze-Nonce", headers.nonce},
          {"X-Veze-Signature", headers.signature}};
}

}  // namespace veze::transport
