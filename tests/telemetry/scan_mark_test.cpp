// Where a rescan of a transcript starts: at the mark while the file still
// holds the bytes before it, from the start after any other change.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_util.h"
#include "platform/input_file.h"
#include "telemetry/scan_mark.h"
#include "temp_env.h"

namespace veze::telemetry {
namespace {

TEST(ScanMark, ResumesOnlyWhileTheFileHoldsTheMarkedBytes) {
  // Longer than the checked window, so a change before it goes unseen and
  // one inside it does not.
  const std::string scanned = std::string(5000, 'a') + "\n" + std::string(3000, 'b') + "\n";
  struct Case {
    std::string name;
    std::string now;  // the file at the next run
    std::uint64_t start;
  };
  std::string edited = scanned;
  edited[scanned.size() - 10] = 'c';
  std::string editedBeforeWindow = scanned;
  editedBeforeWindow[10] = 'c';
  const std::vector<Case> cases = {
      {"appended to", scanned + "more\n", scanned.size()},
      {"unchanged", scanned, scanned.size()},
      {"edited before the window", editedBeforeWindow + "more\n", scanned.size()},
      {"edited in the window", edited + "more\n", 0},
      {"truncated", scanned.substr(0, 100), 0},
      {"replaced", std::string(scanned.size() + 5, 'z'), 0},
  };
  test::TempEnv env;
  const auto transcript = env.root() / "t.jsonl";
  const auto markFile = scanMarkPath(env.root() / "cursor.json");
  for (const auto& c : cases) {
    test::writeText(transcript, scanned);
    {
      auto file = platform::InputFile::open(transcript).value();
      auto mark = markAt(file, scanned.size());
      ASSERT_TRUE(mark.has_value());
      ASSERT_TRUE(saveScanMark(markFile, *mark).has_value());
    }
    test::writeText(transcript, c.now);
    auto file = platform::InputFile::open(transcript).value();

    EXPECT_EQ(positionForScan(file, loadScanMark(markFile)), c.start) << c.name;
    std::string next(4, '\0');
    const auto got = file.read(next).value();
    EXPECT_EQ(next.substr(0, got), c.now.substr(c.start, 4)) << c.name << ": left at the start";
  }
}

TEST(ScanMark, MarksOfAnotherFormatAreNotRead) {
  test::TempEnv env;
  const auto markFile = env.root() / "cursor.scan";
  // The earlier format named a SHA-256 digest of the window.
  for (const std::string text :
       {R"({"offset":120,"tail_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"offset":-1,"tail_crc32":5})", R"({"offset":120,"tail_crc32":4294967296})", R"({"offset":120})",
        "{", ""}) {
    test::writeText(markFile, text);
    EXPECT_FALSE(loadScanMark(markFile).has_value()) << text;
  }
  test::writeText(markFile, R"({"offset":120,"tail_crc32":4294967295})");
  EXPECT_EQ(loadScanMark(markFile).value().offset, 120u);
}

}  // namespace
}  // namespace veze::telemetry
