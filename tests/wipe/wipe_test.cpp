/*
 * Checks that a wipe overwrites file contents before removing names, stays inside the data
 * directory and reports what it did. WipeAll works on the directory TempEnv supplies, while wipeAt
 * adds to a WipeResult passed in by the caller. Problems are gathered in that result as a list of
 * errors.
 */
#include "wipe/wipe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_util.h"
#include "temp_env.h"

namespace veze::wipe {
namespace {

namespace fs = std::filesystem;

TEST(Wipe, ZeroesEveryFileBeforeRemovingTheTree) {
  test::TempEnv env;
  const fs::path data = env.dataDir();
  test::writeText(data / "spool" / "entry.json", std::string(10000, 'x'));
  test::writeText(data / "empty", "");
  // A second name for the spool entry shows what was left in its blocks.
  fs::create_hard_link(data / "spool" / "entry.json", env.root() / "witness");

  const WipeResult result = WipeAll();
  EXPECT_TRUE(result.errors.empty()) << result.errorsText();
  // The empty file has nothing to overwrite, so it counts as unlinked but not as zeroed: one file
  // zeroed, two unlinked, 10000 bytes.
  EXPECT_EQ(result.zeroed, 1);
  EXPECT_EQ(result.unlinked, 2);
  EXPECT_EQ(result.bytes, 10000);
  EXPECT_FALSE(fs::exists(data));
  // Removing one name leaves the data reachable through the other, so reading zeros here proves
  // the overwrite happened in place.
  EXPECT_EQ(test::readText(env.root() / "witness"), std::string(10000, '\0'));
}

TEST(Wipe, RemovesLinksWithoutFollowingThem) {
  test::TempEnv env;
  const fs::path data = env.dataDir();
  const fs::path outside = env.root() / "outside";
  test::writeText(outside / "precious.txt", "keep me");
  fs::create_directories(data);
  // One link to a file and one to a directory: following either would destroy data outside the
  // tree.
  fs::create_symlink(outside / "precious.txt", data / "file-link");
  fs::create_directory_symlink(outside, data / "dir-link");

  const WipeResult result = WipeAll();
  EXPECT_TRUE(result.errors.empty()) << result.errorsText();
  EXPECT_EQ(result.zeroed, 0);
  // Links are removed without being counted, since both counters are for regular files.
  EXPECT_EQ(result.unlinked, 0);
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(test::readText(outside / "precious.txt"), "keep me");
}

TEST(Wipe, AMissingDirectoryIsNothingToDo) {
  test::TempEnv env;
  const WipeResult result = WipeAll();
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.unlinked, 0);
  EXPECT_EQ(result.bytes, 0);
}

TEST(Wipe, ASingleFileAndProblemsAreCollectedNotFatal) {
  test::TempEnv env;
  const fs::path file = env.root() / "lonely";
  test::writeText(file, "abc");
  WipeResult result;
  // The path may be a single file as well as a directory, and the counts go into the result passed
  // in.
  wipeAt(file, result);
  EXPECT_EQ(result.zeroed, 1);
  EXPECT_EQ(result.bytes, 3);
  EXPECT_FALSE(fs::exists(file));

  // Called directly, this hands the error back to its caller.
  auto missing = zeroAndUnlink(env.root() / "absent", result);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "lstat " + (env.root() / "absent").string() + ": no such file or directory");

  // Errors are joined by single spaces inside one pair of brackets.
  result.errors = {Error("first"), Error("second")};
  EXPECT_EQ(result.errorsText(), "[first second]");
}

}  // namespace
}  // namespace veze::wipe
