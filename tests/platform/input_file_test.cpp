// Block reads of other tools' logs: every byte once across reads, offsets
// past 2 GiB, paths with characters a shell or a code page would mangle,
// and the errors callers branch on.
#include "platform/input_file.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::platform {
namespace {

namespace fs = std::filesystem;

class InputFileTest : public ::testing::Test {
 protected:
  test::TempEnv env_;
};

TEST_F(InputFileTest, ReadsEveryByteOnceThenZeroAndSeeksBack) {
  const fs::path path = pathFromUtf8(env_.root().string() + "/o'neil $HOME \xc3\xa9t\xc3\xa9.jsonl");
  const std::string content = "first line\nsecond line\nno newline at the end";
  test::writeText(path, content);

  auto file = InputFile::open(path);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  std::string got;
  char block[7];
  for (;;) {
    auto read = file->read(block);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    got.append(block, *read);
    if (*read < sizeof block) break;
  }
  EXPECT_EQ(got, content);
  EXPECT_EQ(file->read(block).value(), 0u);

  ASSERT_TRUE(file->seek(11).has_value());
  char word[6];
  ASSERT_EQ(file->read(word).value(), sizeof word);
  EXPECT_EQ(std::string(word, sizeof word), "second");
}

TEST_F(InputFileTest, OffsetsBeyondTwoGibibytes) {
  const fs::path path = env_.root() / "sparse.jsonl";
  constexpr std::uint64_t kFar = (std::uint64_t{5} << 30) + 3;  // past both 2 and 4 GiB
  {
    // Sized first, then appended to: the gap stays a hole wherever the file
    // system has them, on Windows as elsewhere.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, kFar);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "far";
    ASSERT_TRUE(out.flush());
  }
  auto file = InputFile::open(path);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->seek(kFar).has_value());
  char far[8];
  ASSERT_EQ(file->read(far).value(), 3u);
  EXPECT_EQ(std::string(far, 3), "far");
}

TEST_F(InputFileTest, OpenFailuresNameThePathAndTellAMissingFileApart) {
  const fs::path missing = env_.root() / "missing.jsonl";
  auto absent = InputFile::open(missing);
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(absent.error().is(ErrorKind::kNotFound));
  EXPECT_EQ(absent.error().message(), "open " + missing.string() + ": no such file or directory");

  const fs::path folder = env_.root() / "folder";
  fs::create_directories(folder);
  // A folder opens, as any file does on POSIX; reading it fails.
  auto directory = InputFile::open(folder);
  ASSERT_TRUE(directory.has_value());
  char byte;
  auto read = directory->read(std::span(&byte, 1));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "read " + folder.string() + ": is a directory");
}

}  // namespace
}  // namespace veze::platform
