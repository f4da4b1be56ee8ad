/*
 * Pins down the text that gets signed and the signature over it. canonicalString joins the fields;
 * sign fills them with the body's digest and a random nonce, then applies an HMAC keyed with the
 * signer's key.
 */
#include "transport/signer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/crypto.h"

namespace veze::transport {
namespace {

using ::testing::MatchesRegex;

TEST(CanonicalString, JoinsTheFiveFieldsWithBars) {
  EXPECT_EQ(canonicalString("dev", "sess", "1700000000", "n0", "h1"), "dev|sess|1700000000|n0|h1");
  // An empty session keeps its place, leaving two bars in a row.
  EXPECT_EQ(canonicalString("dev", "", "1700000000", "n0", "h1"), "dev||1700000000|n0|h1");
}

TEST(Sign, SignsTheBodyDigestWithAFreshNonceEachTime) {
  const Signer signer{.deviceHash = "dev", .sessionId = "", .key = std::string(32, '\x07')};
  const std::string body = R"({"a":1})";
  auto first = sign(signer, body, 1700000000);
  auto second = sign(signer, body, 1700000000);
  ASSERT_TRUE(first && second);

  EXPECT_EQ(first->timestamp, "1700000000");
  EXPECT_THAT(first->nonce, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(first->nonce, second->nonce);
  EXPECT_NE(first->signature, second->signature);
  // The nonce is random, so the expected signature is rebuilt from the one returned.
  const std::string expected =
      crypto::hmacSha256Hex(signer.key, "dev||1700000000|" + first->nonce + "|" + crypto::sha256Hex(body));
  EXPECT_EQ(first->signature, expected);
}

}  // namespace
}  // namespace veze::transport
