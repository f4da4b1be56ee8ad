/*
 * Calls replaceUserFile() on real files in a temporary tree and then looks at content, mode, links
 * and leftover entries. Together the tests fix its contract: the mode argument applies to new
 * files only, links are followed to their final target and survive, and a refused call changes
 * nothing.
 */
#ifndef _WIN32  // POSIX descriptors, modes and processes; the Windows side has its own tests
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "file_util.h"
#include "platform/files.h"
#include "temp_env.h"

namespace veze::platform {
namespace {

using test::modeOf;
using test::readText;
using test::writeText;

TEST(ReplaceUserFileTest, NewFileGetsTheGivenModeAndNoTemporaryStays) {
  test::TempEnv env;
  const auto file = env.home() / "settings.json";
  ASSERT_TRUE(replaceUserFile(file, "{}", 0644));
  EXPECT_EQ(readText(file), "{}");
  EXPECT_EQ(modeOf(file), 0644u);
  // The default-constructed second iterator marks the end, so this counts entries. A temporary
  // left beside the file would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.home()), {}), 1);
}

TEST(ReplaceUserFileTest, ExistingFileKeepsItsMode) {
  test::TempEnv env;
  const auto file = env.home() / "settings.json";
  writeText(file, "old");
  // Differs from the 0644 passed below, so the test can tell a kept mode from a newly applied one.
  std::filesystem::permissions(file, std::filesystem::perms(0600));
  ASSERT_TRUE(replaceUserFile(file, "new", 0644));
  EXPECT_EQ(readText(file), "new");
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST(ReplaceUserFileTest, LinkChainKeepsPointingAtTheReplacedTarget) {
  test::TempEnv env;
  const auto dotfiles = env.root() / "dotfiles";
  writeText(dotfiles / "settings.json", "old");
  std::filesystem::create_directories(env.home() / ".tool");
  // A relative link resolves against the folder that holds it, here env.root(), not the working
  // directory. The chain is .tool/settings.json, then middle.json, then dotfiles/settings.json,
  // mixing an absolute and a relative hop.
  std::filesystem::create_symlink("dotfiles/settings.json", env.root() / "middle.json");
  std::filesystem::create_symlink(env.root() / "middle.json", env.home() / ".tool" / "settings.json");

  ASSERT_TRUE(replaceUserFile(env.home() / ".tool" / "settings.json", "new", 0644));
  // is_symlink looks at the link itself. Renaming a new file over either path would turn that link
  // into a regular file and leave the dotfiles copy old.
  EXPECT_TRUE(std::filesystem::is_symlink(env.home() / ".tool" / "settings.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(env.root() / "middle.json"));
  EXPECT_EQ(readText(dotfiles / "settings.json"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles), {}), 1);
}

TEST(ReplaceUserFileTest, DanglingLinkCreatesItsTarget) {
  test::TempEnv env;
  // Only the folder exists, so the link points at nothing and the write has to create the file at
  // the far end.
  std::filesystem::create_directories(env.root() / "dotfiles");
  std::filesystem::create_symlink(env.root() / "dotfiles" / "new.json", env.home() / "new.json");
  ASSERT_TRUE(replaceUserFile(env.home() / "new.json", "x", 0644));
  EXPECT_TRUE(std::filesystem::is_symlink(env.home() / "new.json"));
  EXPECT_EQ(readText(env.root() / "dotfiles" / "new.json"), "x");
}

TEST(ReplaceUserFileTest, ReadOnlyFileAndFolderPathFailUntouched) {
  test::TempEnv env;
  const auto file = env.home() / "locked.json";
  writeText(file, "mine");
  // Renaming over a file needs write permission on its folder, not on the file, so a plain rename
  // would succeed here. The refusal has to come from opening the file itself.
  std::filesystem::permissions(file, std::filesystem::perms(0444));
  auto locked = replaceUserFile(file, "new", 0644);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "open " + file.string() + ": permission denied");
  EXPECT_EQ(readText(file), "mine");

  auto folder = replaceUserFile(env.home(), "new", 0644);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "open " + env.home().string() + ": is a directory");
}

}  // namespace
}  // namespace veze::platform

#endif  // _WIN32
