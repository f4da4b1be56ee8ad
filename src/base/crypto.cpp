/*
 * Wraps OpenSSL for digests, keyed digests, signature checks, random data, UUIDs and authenticated
 * encryption, with binary data carried in strings. The SHA-256 and HMAC functions use the direct
 * interface and skip the set-up call; the signature, random and AES functions make it first.
 * Sealing puts a fresh nonce ahead of the ciphertext, where opening looks for it. A signature
 * check reports failure as false, and the random and AES functions return an error.
 */
#include "base/crypto.h"

// SHA-256 goes through OpenSSL's direct functions, which version 3
// deprecates in favour of EVP. An EVP digest is fetched from the provider,
// and the first fetch of a process builds OpenSSL's whole table of
// algorithm names, which costs more than the rest of a hook whose engine is
// down; hooks need the digest and nothing else from that table.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "base/encoding.h"

namespace veze::crypto {

namespace {

constexpr std::size_t kSha256Size = 32;
constexpr std::size_t kSha256Block = 64;
constexpr unsigned char kHmacInnerPad = 0x36;
constexpr unsigned char kHmacOuterPad = 0x5c;
constexpr std::size_t kEd25519KeySize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;
constexpr std::size_t kAesKeySize = 32;
constexpr std::size_t kGcmNonceSize = 12;
constexpr std::size_t kGcmTagSize = 16;

// Both overloads only reinterpret the pointer, so the result is valid no longer than the string's
// own buffer.
const unsigned char* bytes(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}
unsigned char* bytes(std::string& data) { return reinterpret_cast<unsigned char*>(data.data()); }

// The free function is part of the type, so the deleter holds no state and each context or key is
// released on every return path.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;

// The digest of the concatenated parts.
std::string sha256Of(std::initializer_list<std::string_view> parts) {
  SHA256_CTX context;
  SHA256_Init(&context);
  // Parts are joined without a separator or length: {"ab", "c"} and {"a", "bc"} give the same
  // digest.
  for (std::string_view part : parts) SHA256_Update(&context, part.data(), part.size());
  std::string digest(kSha256Size, '\0');
  SHA256_Final(bytes(digest), &context);
  // The context can hold state derived from an HMAC key; OPENSSL_cleanse is not optimised away as
  // a plain memset could be.
  OPENSSL_cleanse(&context, sizeof context);
  return digest;
}

std::string_view view(const std::array<unsigned char, kSha256Block>& block) {
  return {reinterpret_cast<const char*>(block.data()), block.size()};
}

}  // namespace

void initOpenSsl() {
  // The initialiser of a local static runs once, and concurrent first callers wait for it, so
  // calling this repeatedly is cheap.
  static const bool done = [] {
    return OPENSSL_init_crypto(
               OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ATEXIT,
               nullptr) == 1;
  }();
  (void)done;
}

std::string sha256(std::string_view data) { return sha256Of({data}); }

std::string sha256Hex(std::string_view data) { return hexEncode(sha256(data)); }

// RFC 2104 over the direct SHA-256 (see the top of this file); OpenSSL's
// HMAC would fetch its digest through EVP.
std::string hmacSha256(std::string_view key, std::string_view data) {
  // Declared outside the branch because key may become a view into it and is read until the pads
  // are built.
  std::string shortKey;
  // A key of exactly 64 bytes is used as it is; one of 65 bytes is replaced by its 32-byte digest.
  if (key.size() > kSha256Block) {
    shortKey = sha256(key);
    key = shortKey;
  }
  std::array<unsigned char, kSha256Block> inner{};
  std::array<unsigned char, kSha256Block> outer{};
  for (std::size_t i = 0; i < kSha256Block; ++i) {
    // Short keys are extended with zeros: for a 20-byte key, positions 20 to 63 hold the bare pad
    // values 0x36 and 0x5c.
    const unsigned char k = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
    inner[i] = static_cast<unsigned char>(k ^ kHmacInnerPad);
    outer[i] = static_cast<unsigned char>(k ^ kHmacOuterPad);
  }
  // The inner digest is a temporary that lives until the end of this statement, long enough for
  // the outer hash to read it through a view.
  std::string mac = sha256Of({view(outer), sha256Of({view(inner), data})});
  // XOR with a known pad gives the key back, so both blocks are wiped like the key digest.
  OPENSSL_cleanse(inner.data(), inner.size());
  OPENSSL_cleanse(outer.data(), outer.size());
  OPENSSL_cleanse(shortKey.data(), shortKey.size());
  return mac;
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
  return hexEncode(hmacSha256(key, data));
}

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
  initOpenSsl();
  // Both lengths refer to raw bytes, so a hex-encoded key of 64 characters is refused here.
  if (publicKey.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize) return false;
  const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()));
  const DigestContext context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Ed25519 does its own hashing, so the digest argument must be null, and the message goes
  // through the one-shot verify call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // OpenSSL can return 0 or a negative value on failure; comparing with 1 turns both into false.
  return EVP_DigestVerify(context.get(), bytes(signature), signature.size(), bytes(message),
                          message.size()) == 1;
}

Result<std::string> randomBytes(std::size_t count) {
  initOpenSsl();
  std::string out(count, '\0');
  // A count of zero gives an empty string without asking the random source.
  if (count > 0 && RAND_bytes(bytes(out), static_cast<int>(count)) != 1) {
    return fail("secure random source failed");
  }
  return out;
}

std::string uuidV4() {
  initOpenSsl();
  std::array<unsigned char, 16> raw{};
  if (RAND_bytes(raw.data(), raw.size()) != 1) {
    std::fputs("veze: secure random source failed\n", stderr);
    std::abort();
  }
  // The high half of byte 6 is the version: 0xAB becomes 0x4B, so the third group starts with 4.
  raw[6] = static_cast<unsigned char>((raw[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 are the variant: 0xFF becomes 0xBF, so the fourth group starts with
  // 8, 9, a or b.
  raw[8] = static_cast<unsigned char>((raw[8] & 0x3F) | 0x80);
  const std::string hex = hexEncode(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

bool looksLikeUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The groups of 8, 4, 4, 4 and 12 digits put hyphens at these indexes; version and variant
    // digits are not examined.
    const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hyphenSlot ? c != '-' : !hex) return false;
  }
  return true;
}

Result<std::string> aesGcmSeal(std::string_view key, std::string_view plaintext) {
  initOpenSsl();
  if (key.size() != kAesKeySize) return fail("AES-256-GCM key must be 32 bytes");
  auto nonce = randomBytes(kGcmNonceSize);
  if (!nonce) return fail(nonce.error());
  std::string sealed = std::move(*nonce);
  // Sized once before any pointer is taken, since a later resize could move the buffer. GCM
  // ciphertext is as long as its plaintext, so 5 bytes seal into 12 + 5 + 16 = 33.
  sealed.resize(kGcmNonceSize + plaintext.size() + kGcmTagSize);
  unsigned char* cipher = bytes(sealed) + kGcmNonceSize;
  const CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  // The order matters: the tag exists only after the final step. GCM's default nonce length is
  // already 12, so none is set, and an empty plaintext skips the update with written still 0.
  const bool ok =
      context &&
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(sealed)) == 1 &&
      (plaintext.empty() || EVP_EncryptUpdate(context.get(), cipher, &written, bytes(plaintext),
                                              static_cast<int>(plaintext.size())) == 1) &&
      EVP_EncryptFinal_ex(context.get(), cipher + written, &finalWritten) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, cipher + plaintext.size()) == 1;
  if (!ok) return fail("AES-256-GCM encryption failed");
  return sealed;
}

Result<std::string> aesGcmOpen(std::string_view key, std::string_view sealed) {
  initOpenSsl();
  if (key.size() != kAesKeySize) return fail("AES-256-GCM key must be 32 bytes");
  // The minimum of 28 bytes is a sealed empty plaintext.
  if (sealed.size() < kGcmNonceSize + kGcmTagSize) return fail("sealed data too short");
  const std::string_view nonce = sealed.substr(0, kGcmNonceSize);
  const std::string_view cipher = sealed.substr(kGcmNonceSize, sealed.size() - kGcmNonceSize - kGcmTagSize);
  // Copied because the control call takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kGcmTagSize));
  std::string plaintext(cipher.size(), '\0');
  const CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  // The tag must be set before the final step, which compares it. Until that succeeds the
  // decrypted bytes are unauthenticated, so they are returned only when the whole chain holds.
  const bool ok =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
      (cipher.empty() || EVP_DecryptUpdate(context.get(), bytes(plaintext), &written, bytes(cipher),
                                           static_cast<int>(cipher.size())) == 1) &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &finalWritten) == 1;
  // A wrong key and an altered nonce, ciphertext or tag all end in this one message.
  if (!ok) return fail("message authentication failed");
  return plaintext;
}

}  // namespace veze::crypto
