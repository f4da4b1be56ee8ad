/*
 * Runs protect() and unprotect() against a real key file in a temporary configuration folder. The
 * first protect() creates the folder and a 32-byte key, later calls reuse that key, and
 * unprotect() only reads it. The failure tests therefore seal first, then change the sealed bytes
 * or the key file, and compare the exact error text.
 */
#include "platform/protector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class ProtectorTest : public ::testing::Test {
 protected:
  fs::path keyFolder() const { return env_.configDir() / "veze-keys"; }
  fs::path keyFile() const { return keyFolder() / "protect.key"; }

  // GoogleTest builds a new fixture for each test, so a key made in one test is not carried over
  // to the next.
  test::TempEnv env_;
};

constexpr std::string_view kSecret = R"({"session_key_hex":"00112233"})";

TEST_F(ProtectorTest, RoundTripCreatesAPrivateKeyOnce) {
  auto first = protect(kSecret);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_THAT(*first, Not(HasSubstr("session_key_hex")));
  EXPECT_EQ(test::modeOf(keyFolder()), 0700u);
  EXPECT_EQ(test::modeOf(keyFile()), 0600u);
  // Read before the second protect(), so the comparison below shows a reused key and not one
  // generated again.
  const std::string key = test::readText(keyFile());
  EXPECT_EQ(key.size(), 32u);

  auto second = protect(kSecret);
  ASSERT_TRUE(second);
  EXPECT_EQ(test::readText(keyFile()), key);
  EXPECT_EQ(unprotect(*first).value(), kSecret);
  EXPECT_EQ(unprotect(*second).value(), kSecret);
  EXPECT_EQ(unprotect(protect("").value()).value(), "");
}

TEST_F(ProtectorTest, TamperedDataFailsAuthentication) {
  std::string sealed = protect(kSecret).value();
  // Flipping one bit always changes the byte, whatever its value, so the sealed text surely
  // differs.
  sealed[sealed.size() / 2] ^= 0x01;
  auto opened = unprotect(sealed);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "CryptUnprotectData: message authentication failed");
}

TEST_F(ProtectorTest, AnotherKeyCannotUnprotect) {
  const std::string sealed = protect(kSecret).value();
  // The replacement has the full 32 bytes, so it passes as a key and the failure comes from
  // authentication, not from the corrupt-key check.
  test::writeText(keyFile(), std::string(32, 'k'));
  auto opened = unprotect(sealed);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "CryptUnprotectData: message authentication failed");
}

TEST_F(ProtectorTest, MissingKeyFailsWithoutCreatingOne) {
  const std::string sealed = protect(kSecret).value();
  fs::remove(keyFile());
  auto opened = unprotect(sealed);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "CryptUnprotectData: open " + keyFile().string() + ": no such file or directory");
  // The text ends like a missing-file error, but the kind must differ, so that a caller testing
  // for kNotFound does not take a lost key for absent data.
  EXPECT_FALSE(opened.error().is(ErrorKind::kNotFound));
  EXPECT_FALSE(fs::exists(keyFile()));
}

TEST_F(ProtectorTest, CorruptKeyIsReported) {
  // Five bytes instead of 32: protect() must refuse the key rather than replace it, since a new
  // key could not open data sealed earlier.
  test::writeText(keyFile(), "short");
  auto sealed = protect(kSecret);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message(),
            "CryptProtectData: protection key " + keyFile().string() + " is corrupt");
}

}  // namespace
}  // namespace veze::platform
