/*
 * Checks which folder holds the program's data and how files in it are written. TempEnv points the
 * environment at temporary folders, so Dir and writeDataFile never touch the real ones.
 */
#include "state/data_dir.h"

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::state {
namespace {

namespace fs = std::filesystem;

TEST(DataDirTest, LocalAppDataWinsThenTheUserConfigDir) {
  test::TempEnv env;
  EXPECT_EQ(Dir(), env.localAppData() / "veze");
  // An empty LOCALAPPDATA counts as not set, so the lookup moves on to the user config folder and,
  // without XDG_CONFIG_HOME, to .config under home.
  env.set("LOCALAPPDATA", "");
  EXPECT_EQ(Dir(), env.configDir() / "veze");
  env.unset("LOCALAPPDATA");
  env.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(Dir(), env.home() / ".config" / "veze");
  EXPECT_FALSE(fs::exists(env.localAppData()));  // looking does not create
}

TEST(DataDirTest, WriteDataFileCreatesPrivateFolderAndFile) {
  test::TempEnv env;
  ASSERT_TRUE(writeDataFile("x.json", "{}"));
  EXPECT_EQ(test::readText(env.dataDir() / "x.json"), "{}");
  EXPECT_EQ(test::modeOf(env.dataDir()), 0700u);
  EXPECT_EQ(test::modeOf(env.dataDir() / "x.json"), 0600u);
}

TEST(DataDirTest, WriteDataFileReportsAnUnusableFolder) {
  test::TempEnv env;
  // A plain file stands where the parent folder should be, so creating the folder below it fails;
  // the error names that parent.
  test::writeText(env.localAppData(), "not a folder");
  auto written = writeDataFile("x.json", "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "mkdir " + env.localAppData().string() + ": not a directory");
}

}  // namespace
}  // namespace veze::state
