/*
 * Checks the hash, HMAC, signature, random, UUID and AES-GCM functions. Where the result is fixed
 * by its input, published vectors pin the exact output. The random functions are held to length,
 * shape and inequality between calls instead. Binary keys and signatures are written as hex and
 * pass through fromHex, so the signature tests also depend on hexDecode.
 */
#include "base/crypto.h"

#include <set>

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace veze::crypto {
namespace {

// value() throws on an empty optional, so a mistyped literal (odd length or a non-hex digit) fails
// the test at once instead of feeding a wrong key into it.
std::string fromHex(std::string_view hex) { return hexDecode(hex).value(); }

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexEncode(sha256("abc")), sha256Hex("abc"));
}

TEST(HmacSha256, MatchesRfc4231Vectors) {
  EXPECT_EQ(hmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Test case 6: a key longer than the block size is hashed first.
  EXPECT_EQ(hmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(hexEncode(hmacSha256("Jefe", "x")), hmacSha256Hex("Jefe", "x"));
  // HMAC pads a short key to the block size, so an empty key is legal and still gives the full 32
  // bytes.
  EXPECT_EQ(hmacSha256("", "data").size(), 32u);
}

TEST(Ed25519Verify, AcceptsRfc8032VectorsAndRejectsTampering) {
  const std::string key = fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::string message = fromHex("72");
  const std::string signature = fromHex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(ed25519Verify(key, message, signature));

  // This vector signs the empty message, so a zero-length message must be accepted as a valid
  // input.
  const std::string emptyKey = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string emptySignature = fromHex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555"
      "fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(ed25519Verify(emptyKey, "", emptySignature));

  // Each call below spoils one input of an accepted triple: one bit of the signature, the message,
  // the key, then the lengths. Cutting one byte leaves a 31-byte key or a 63-byte signature, and
  // both must give false.
  std::string flipped = signature;
  flipped[10] ^= 1;
  EXPECT_FALSE(ed25519Verify(key, message, flipped));
  EXPECT_FALSE(ed25519Verify(key, "q", signature));
  EXPECT_FALSE(ed25519Verify(emptyKey, message, signature));
  EXPECT_FALSE(ed25519Verify(key.substr(1), message, signature));
  EXPECT_FALSE(ed25519Verify(key, message, signature.substr(1)));
}

TEST(RandomBytes, ReturnsTheRequestedLength) {
  EXPECT_EQ(randomBytes(0).value(), "");
  const std::string a = randomBytes(32).value();
  EXPECT_EQ(a.size(), 32u);
  // Two independent 32-byte draws are equal with a chance of 1 in 2^256, so a match means the
  // generator repeats itself.
  EXPECT_NE(a, randomBytes(32).value());
}

TEST(Uuid, V4HasVersionVariantAndShape) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = uuidV4();
    ASSERT_TRUE(looksLikeUuid(id)) << id;
    // With groups of 8, 4, 4, 4 and 12 digits, index 14 (8+1+4+1) starts the third group and holds
    // the version. Index 19 starts the fourth, where the variant bits 10xx leave just 8, 9, a or
    // b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, LooksLikeUuidChecksTheHyphenatedHexShape) {
  EXPECT_TRUE(looksLikeUuid("123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_TRUE(looksLikeUuid("123E4567-E89B-12D3-A456-426614174000"));
  // The last entry has the right total of 36 characters but groups of 5 and 11 at the end, so
  // checking length and hyphen count is not enough.
  for (const std::string_view bad :
       {"", "123e4567e89b12d3a456426614174000", "123e4567-e89b-12d3-a456-42661417400",
        "123e4567-e89b-12d3-a456-4266141740000", "123e4567-e89b-12d3-a456_426614174000",
        "g23e4567-e89b-12d3-a456-426614174000", "123e4567-e89b-12d3-a4564-26614174000"}) {
    EXPECT_FALSE(looksLikeUuid(bad)) << bad;
  }
}

TEST(AesGcm, RoundTripsAndDetectsTampering) {
  const std::string key(32, 'k');
  for (const std::string_view plaintext : {"", "secret session key material"}) {
    const std::string sealed = aesGcmSeal(key, plaintext).value();
    // The sealed form is 12 bytes of nonce, ciphertext as long as the plaintext, and a 16-byte
    // tag. An empty plaintext therefore seals to 28 bytes.
    ASSERT_EQ(sealed.size(), 12 + plaintext.size() + 16);
    EXPECT_EQ(aesGcmOpen(key, sealed).value(), plaintext);
    EXPECT_NE(sealed, aesGcmSeal(key, plaintext).value()) << "nonce must be fresh";
    // Flipping a bit in the nonce, the ciphertext (when any) or the tag fails the tag check.
    for (const std::size_t at : {std::size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
      std::string tampered = sealed;
      tampered[at] ^= 0x01;
      EXPECT_FALSE(aesGcmOpen(key, tampered).has_value()) << at;
    }
    EXPECT_FALSE(aesGcmOpen(std::string(32, 'x'), sealed).has_value());
  }
}

TEST(AesGcm, RejectsBadKeysAndShortInput) {
  EXPECT_FALSE(aesGcmSeal(std::string(16, 'k'), "x").has_value());
  EXPECT_FALSE(aesGcmOpen(std::string(16, 'k'), std::string(40, '\0')).has_value());
  // 27 is one byte less than nonce plus tag (12 + 16), the shortest input that can be opened.
  EXPECT_FALSE(aesGcmOpen(std::string(32, 'k'), std::string(27, '\0')).has_value());
}

}  // namespace
}  // namespace veze::crypto
