/*
 * Checks how loadSigner turns a stored credentials bundle into a signer. The fixture points
 * VEZE_KEYSTORE at a file keystore before each test body runs; a test then saves a bundle through
 * store() and loads it back, or saves nothing to see the keystore's own error. The environment has
 * to be set before the first keychain call, which is why the constructor does it.
 */
#include <gtest/gtest.h>

#include "keychain/store.h"
#include "temp_env.h"
#include "transport/client.h"

namespace veze::transport {
namespace {

class LoadSignerTest : public ::testing::Test {
 protected:
  LoadSignerTest() { env_.set("VEZE_KEYSTORE", "file://"); }

  void store(std::string sessionKeyHex) {
    const keychain::Bundle bundle{.userId = "u-1",
                                  .deviceHash = std::string(64, 'd'),
                                  .sessionKeyHex = std::move(sessionKeyHex),
                                  .issuedAtUnix = 1700000000};
    ASSERT_TRUE(keychain::Default()->Save(bundle));
  }

  test::TempEnv env_;
};

TEST_F(LoadSignerTest, BuildsTheSignerFromTheBundle) {
  // 62 zeros plus "Ff" make 64 hex digits, so 32 bytes: 31 zero bytes and 0xff. The mixed case
  // shows that both letter cases decode.
  store(std::string(62, '0') + "Ff");
  auto loaded = loadSigner("sess-1");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->signer.deviceHash, std::string(64, 'd'));
  EXPECT_EQ(loaded->signer.sessionId, "sess-1");
  EXPECT_EQ(loaded->signer.key, std::string(31, '\0') + "\xff");
  EXPECT_EQ(loaded->bundle.userId, "u-1");
}

TEST_F(LoadSignerTest, ExplainsABadSessionKey) {
  const struct {
    std::string keyHex, message;
  } cases[] = {
      {"00zz", "bad session key encoding: encoding/hex: invalid byte: U+007A 'z'"},
      {"abc", "bad session key encoding: encoding/hex: odd length hex string"},
      {"ab\x01"
       "0",
       "bad session key encoding: encoding/hex: invalid byte: U+0001"},
  };
  for (const auto& c : cases) {
    store(c.keyHex);
    auto loaded = loadSigner("");
    ASSERT_FALSE(loaded) << c.keyHex;
    EXPECT_EQ(loaded.error().message(), c.message);
  }
}

TEST_F(LoadSignerTest, PassesTheKeystoreErrorThroughWithItsKind) {
  // No bundle was stored, so the failure comes from the keystore and must keep its kind.
  auto loaded = loadSigner("s");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().is(ErrorKind::kNoCredentials)) << loaded.error().message();
}

}  // namespace
}  // namespace veze::transport
