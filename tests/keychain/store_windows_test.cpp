// The protected store through the Data Protection API, run under Wine.
#ifdef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_util.h"
#include "keychain/store.h"
#include "temp_env.h"

namespace veze::keychain {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const Bundle kBundle{"user-42", std::string(64, 'd'), std::string(64, '7'), 1740816902};

TEST(WindowsStoreTest, ProtectedBundleRoundTripsAndRefusesTampering) {
  test::TempEnv env;
  const auto file = env.dataDir() / "bundle.dpapi";
  ASSERT_TRUE(Default()->Save(kBundle));
  const std::string stored = test::readText(file);
  EXPECT_THAT(stored, Not(HasSubstr("user_id")));
  EXPECT_THAT(stored, Not(HasSubstr(kBundle.sessionKeyHex)));
  EXPECT_FALSE(std::filesystem::exists(env.dataDir() / "bundle.json"));
  EXPECT_EQ(Default()->Load().value(), kBundle);

  std::string tampered = stored;
  tampered.back() ^= 0x20;
  test::writeText(file, tampered);
  auto loaded = Default()->Load();
  ASSERT_FALSE(loaded);
  EXPECT_FALSE(loaded.error().is(ErrorKind::kNoCredentials));
  EXPECT_THAT(loaded.error().message(), StartsWith("CryptUnprotectData: "));
}

}  // namespace
}  // namespace veze::keychain

#endif  // _WIN32
