#include "platform/env.h"

#include <gtest/gtest.h>

#include "temp_env.h"

namespace veze::platform {
namespace {

namespace fs = std::filesystem;

TEST(EnvTest, UnsetAndEmptyVariablesDiffer) {
  test::TempEnv env;
  env.unset("VEZE_TEST_VALUE");
  EXPECT_EQ(getEnv("VEZE_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(envOr("VEZE_TEST_VALUE", "fallback"), "fallback");
  env.set("VEZE_TEST_VALUE", "");
  EXPECT_EQ(getEnv("VEZE_TEST_VALUE"), "");
  EXPECT_EQ(envOr("VEZE_TEST_VALUE", "fallback"), "");
}

TEST(EnvTest, UserConfigDirPrefersAnAbsoluteXdgConfigHome) {
  test::TempEnv env;
  const fs::path fallback = env.home() / ".config";
  struct Case {
    std::optional<std::string> xdg;
    fs::path want;
  };
  for (const Case& c : {Case{env.configDir().string(), env.configDir()}, Case{"relative/config", fallback},
                        Case{"", fallback}, Case{std::nullopt, fallback}}) {
    if (c.xdg) {
      env.set("XDG_CONFIG_HOME", *c.xdg);
    } else {
      env.unset("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(userConfigDir(), c.want) << "XDG_CONFIG_HOME=" << c.xdg.value_or("(unset)");
  }
}

TEST(EnvTest, HomeFallsBackToTheAccountWhenHomeIsUnset) {
  test::TempEnv env;
  EXPECT_EQ(homeDir(), env.home());
  env.unset("HOME");
  EXPECT_FALSE(homeDir().empty());
  EXPECT_TRUE(homeDir().is_absolute());
}

TEST(EnvTest, HostFacts) {
  EXPECT_EQ(osName(), "linux");
  EXPECT_NE(archName(), "x86_64");
  EXPECT_NE(archName(), "aarch64");
  EXPECT_FALSE(osVersion().empty());
  auto self = executablePath();
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), "test_platform");
}

}  // namespace
}  // namespace veze::platform
