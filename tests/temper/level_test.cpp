/*
 * Checks how a temper level is parsed, stored in a one-word file and looked up. ReadLevel takes
 * the project's file first, then the global one, then full, and a file that holds no level is
 * passed over. IsEngaged asks only whether a level file exists, whatever it says. The fixture
 * keeps the project in a temporary folder that does not exist until a test writes into it.
 */
#include "temper/level.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "temp_env.h"

namespace veze::temper {
namespace {

namespace fs = std::filesystem;

TEST(LevelTest, NamesRoundTripAndParsingIsExact) {
  for (Level level : {Level::kBasic, Level::kFull, Level::kUltra})
    EXPECT_EQ(parseLevel(levelName(level)), level);
  // Parsing neither trims, ignores case nor knows the old name "lite"; trimming and "lite" are
  // handled when a level file is read.
  for (std::string_view other : {"Full", "off", "lite", "", " full"})
    EXPECT_EQ(parseLevel(other), std::nullopt);
}

class LevelFileTest : public ::testing::Test {
 protected:
  fs::path project() const { return env_.root() / "project"; }

  void plant(const fs::path& file, const std::string& content) const {
    ASSERT_TRUE(platform::makeDirs(file.parent_path()));
    ASSERT_TRUE(platform::writeFile(file, content));
  }

  fs::path projectFile() const { return *projectTemperPath(project()); }

  test::TempEnv env_;
};

TEST_F(LevelFileTest, PathsAreTheProjectAndDataDirectoryFiles) {
  EXPECT_EQ(projectTemperPath(project()), project() / ".veze" / "temper");
  // An empty project path means the current folder.
  EXPECT_EQ(projectTemperPath({}), fs::current_path() / ".veze" / "temper");
  EXPECT_EQ(globalTemperPath().filename(), "temper");
}

TEST_F(LevelFileTest, ReadsTrimmedLevelsAndTheLegacyName) {
  struct Case {
    std::string content;
    std::optional<Level> level;
  };
  // "lite" is read as basic. Unknown words, other letter case and an empty file all give no level,
  // the same as a missing file.
  const Case cases[] = {
      {"ultra\n", Level::kUltra}, {"  lite \n", Level::kBasic}, {"\tbasic", Level::kBasic},
      {"off\n", std::nullopt},    {"FULL\n", std::nullopt},     {"", std::nullopt},
  };
  for (const Case& c : cases) {
    plant(projectFile(), c.content);
    EXPECT_EQ(readLevelFile(projectFile()), c.level) << c.content;
  }
  EXPECT_EQ(readLevelFile(env_.root() / "missing"), std::nullopt);
}

TEST_F(LevelFileTest, ReadLevelFallsThroughProjectThenGlobalThenDefault) {
  // Neither file exists yet, so this is the built-in default.
  EXPECT_EQ(ReadLevel(project()), Level::kFull);
  plant(globalTemperPath(), "ultra\n");
  EXPECT_EQ(ReadLevel(project()), Level::kUltra);
  plant(projectFile(), "off\n");  // holds no level
  EXPECT_EQ(ReadLevel(project()), Level::kUltra);
  plant(projectFile(), "lite\n");
  EXPECT_EQ(ReadLevel(project()), Level::kBasic);
}

TEST_F(LevelFileTest, WriteAndClearRoundTripInTheChosenScope) {
  ASSERT_TRUE(WriteLevel(Level::kBasic, project(), false));
  ASSERT_TRUE(WriteLevel(Level::kUltra, project(), true));
  EXPECT_EQ(platform::readFile(projectFile()), "basic\n");
  EXPECT_EQ(platform::readFile(globalTemperPath()), "ultra\n");
  // Both the file and the folder made for it are open to their owner only.
  EXPECT_EQ(fs::status(projectFile()).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(fs::status(projectFile().parent_path()).permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_EQ(ReadLevel(project()), Level::kBasic);

  // Clearing one scope leaves the other alone, so the global ultra shows through again.
  ASSERT_TRUE(ClearLevel(project(), false));
  EXPECT_FALSE(platform::fileExists(projectFile()));
  EXPECT_EQ(ReadLevel(project()), Level::kUltra);
  ASSERT_TRUE(ClearLevel(project(), true));
  EXPECT_TRUE(ClearLevel(project(), true));  // already gone
  EXPECT_EQ(ReadLevel(project()), Level::kFull);
}

TEST_F(LevelFileTest, WriteFailsWhenTheFolderCannotBeMade) {
  // A plain file takes the place of the .veze folder, which stops the folder from being made even
  // for root.
  plant(project() / ".veze", "a file where the folder belongs");
  EXPECT_FALSE(WriteLevel(Level::kFull, project(), false));
}

TEST_F(LevelFileTest, AnyLevelFileEngagesButAFolderDoesNot) {
  EXPECT_FALSE(IsEngaged(project()));
  // Creates a folder at the exact path where the level file would be.
  ASSERT_TRUE(platform::makeDirs(projectFile()));
  EXPECT_FALSE(IsEngaged(project()));
  plant(globalTemperPath(), "full\n");
  EXPECT_TRUE(IsEngaged(project()));
  ASSERT_TRUE(platform::removeFile(globalTemperPath()));
  // The folder has to go first, or the file could not be written at the same path.
  fs::remove(projectFile());
  plant(projectFile(), "not a level");
  EXPECT_TRUE(IsEngaged(project()));
}

}  // namespace
}  // namespace veze::temper
