#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::crypto {

// Sets OpenSSL up once per process, before its first real use (whatever
// starts TLS calls it first): without the texts of libcrypto's own errors,
// which nothing shows (TLS failures are worded from libssl's texts and the
// verification codes), without a clean-up at exit, where the kernel frees
// the process's memory at once, and without the legacy table of ciphers by
// name, which nothing here looks up (TLS and the sealing fetch theirs from
// the provider). Each costs a hook whose engine is down a noticeable part of
// its own work. The digests' table stays: certificate checks look digests up
// by their number in it.
void initOpenSsl();

std::string sha256(std::string_view data);                            // 32 raw bytes
std::string sha256Hex(std::string_view data);                         // 64 lower-case hex
std::string hmacSha256(std::string_view key, std::string_view data);  // 32 raw bytes
std::string hmacSha256Hex(std::string_view key, std::string_view data);
// Ed25519 (RFC 8032) verification with a 32-byte raw public key.
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);
Result<std::string> randomBytes(std::size_t count);
// A version-4 UUID, 36 lower-case hyphenated characters. The process stops
// when the secure random source fails: nothing can go on without it.
std::string uuidV4();
// True for the 8-4-4-4-12 hexadecimal shape (either case).
bool looksLikeUuid(std::string_view text);

// AES-256-GCM: output is 12-byte nonce, ciphertext, 16-byte tag.
Result<std::string> aesGcmSeal(std::string_view key, std::string_view plaintext);
Result<std::string> aesGcmOpen(std::string_view key, std::string_view sealed);

}  // namespace veze::crypto
