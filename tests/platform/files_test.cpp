#include "platform/files.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::platform {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::readText;
using test::writeText;

class FilesTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return env_.root() / name; }
  // Files in the folder besides the ones a test expects, such as temporaries.
  std::vector<std::string> namesIn(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempEnv env_;
};

TEST_F(FilesTest, ReadFileErrorsReadLikeGo) {
  auto missing = readFile(at("absent"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + at("absent").string() + ": no such file or directory");
  EXPECT_TRUE(missing.error().is(ErrorKind::kNotFound));

  auto folder = readFile(env_.root());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "read " + env_.root().string() + ": is a directory");
  EXPECT_TRUE(folder.error().is(ErrorKind::kGeneric));

  writeText(at("file"), "x");
  auto throughFile = readFile(at("file") / "inner");
  ASSERT_FALSE(throughFile);
  EXPECT_EQ(throughFile.error().message(), "open " + (at("file") / "inner").string() + ": not a directory");
  EXPECT_FALSE(throughFile.error().is(ErrorKind::kNotFound));
}

TEST_F(FilesTest, ReadFileReturnsBinaryContentWhole) {
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  writeText(at("blob"), content);
  EXPECT_EQ(readFile(at("blob")).value(), content);
}

TEST_F(FilesTest, WriteFileCreatesWithModeAndTruncates) {
  ASSERT_TRUE(writeFile(at("state"), "a longer first content"));
  EXPECT_EQ(modeOf(at("state")), 0600u);
  ASSERT_TRUE(writeFile(at("state"), "short"));
  EXPECT_EQ(readText(at("state")), "short");

  ASSERT_TRUE(writeFile(at("shared"), "{}", 0644));
  EXPECT_EQ(modeOf(at("shared")), 0644u);
}

TEST_F(FilesTest, OverwriteFileLeavesNothingOfALongerOldContent) {
  for (const std::string text : {"{\"offset\":100040348}", "{\"offset\":9}", "{\"offset\":12345}"}) {
    ASSERT_TRUE(overwriteFile(at("mark"), text));
    EXPECT_EQ(readText(at("mark")), text);
  }
}

TEST_F(FilesTest, WriteFileIntoMissingFolderFails) {
  auto written = writeFile(at("none") / "file", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(),
            "open " + (at("none") / "file").string() + ": no such file or directory");
}

TEST_F(FilesTest, MakeDirsCreatesParentsAndLeavesExistingAlone) {
  fs::create_directory(at("kept"));
  fs::permissions(at("kept"), fs::perms(0755));
  ASSERT_TRUE(makeDirs(at("kept") / "a" / "b"));
  EXPECT_EQ(modeOf(at("kept")), 0755u);
  EXPECT_EQ(modeOf(at("kept") / "a"), 0700u);
  EXPECT_EQ(modeOf(at("kept") / "a" / "b"), 0700u);
  EXPECT_TRUE(makeDirs(at("kept") / "a" / "b"));  // again: nothing to do
}

TEST_F(FilesTest, MakeDirsThroughAFileFails) {
  writeText(at("plain"), "x");
  auto onFile = makeDirs(at("plain"));
  ASSERT_FALSE(onFile);
  EXPECT_EQ(onFile.error().message(), "mkdir " + at("plain").string() + ": not a directory");

  auto below = makeDirs(at("plain") / "sub" / "deeper");
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().message(), "mkdir " + at("plain").string() + ": not a directory");
}

TEST_F(FilesTest, WriteFileAtomicReplacesWithoutLeavingTemporaries) {
  writeText(at("counter"), "old content that is longer");
  ASSERT_TRUE(writeFileAtomic(at("counter"), "7"));
  EXPECT_EQ(readText(at("counter")), "7");
  EXPECT_EQ(modeOf(at("counter")), 0600u);
  EXPECT_EQ(namesIn(env_.root()), (std::vector<std::string>{"counter", "home"}));

  ASSERT_TRUE(writeFileAtomic(at("public"), "x", 0644));
  EXPECT_EQ(modeOf(at("public")), 0644u);
}

TEST_F(FilesTest, WriteFileAtomicFailureRemovesTemporary) {
  fs::create_directories(at("target") / "occupied");  // rename over a non-empty folder fails
  auto written = writeFileAtomic(at("target"), "x");
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().message(), ::testing::StartsWith("rename " + at("target").string() + ".tmp-"));
  EXPECT_EQ(namesIn(env_.root()), (std::vector<std::string>{"home", "target"}));
}

TEST_F(FilesTest, WriteFileViaUsesPrescribedTemporaryOrAUniqueOne) {
  ASSERT_TRUE(writeFileVia(at("entry"), at("entry.tmp"), "first"));
  EXPECT_EQ(readText(at("entry")), "first");
  EXPECT_FALSE(fs::exists(at("entry.tmp")));

  writeText(at("entry.tmp"), "left by a crash");
  ASSERT_TRUE(writeFileVia(at("entry"), at("entry.tmp"), "second"));
  EXPECT_EQ(readText(at("entry")), "second");
  EXPECT_EQ(readText(at("entry.tmp")), "left by a crash");
  EXPECT_EQ(namesIn(env_.root()), (std::vector<std::string>{"entry", "entry.tmp", "home"}));
}

TEST_F(FilesTest, RemoveFileToleratesMissingOnly) {
  EXPECT_TRUE(removeFile(at("absent")));
  writeText(at("present"), "x");
  EXPECT_TRUE(removeFile(at("present")));
  EXPECT_FALSE(fileExists(at("present")));

  auto folder = removeFile(env_.home());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "remove " + env_.home().string() + ": is a directory");
}

TEST_F(FilesTest, FileExistsForFilesAndFolders) {
  EXPECT_FALSE(fileExists(at("absent")));
  EXPECT_TRUE(fileExists(env_.home()));
  writeText(at("present"), "");
  EXPECT_TRUE(fileExists(at("present")));
}

}  // namespace
}  // namespace veze::platform
