/*
 * Checks how drift since a start commit is measured. Two parsers are tested on fixed text first:
 * one sums numstat lines, the other counts markers on added diff lines. The DriftTest cases then
 * run CaptureStart and ComputeDrift against a real repository, changing files after its first
 * commit, or changing PATH so that git is missing, hangs or fails. A result with no changes and no
 * result at all are different outcomes, and the tests keep them apart.
 */
#include "temper/drift.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/strings.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "temp_env.h"
#include "temper/git_repo.h"

namespace veze::temper {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Far shorter than the 60 seconds the hanging script sleeps, so that script cannot finish in time.
constexpr milliseconds kShortDeadline{300};

TEST(ParseNumstatTest, SumsCountsOfThreeFieldLines) {
  struct Case {
    std::string name;
    std::string text;
    std::int64_t files, added, removed;
  };
  // The shift binds tighter than the or, so this is 1048576 + 1 characters, one more than 1 MiB.
  const std::string tooLong(std::size_t{1} << 20 | 1, 'x');
  // A line counts only if it has three tab-separated fields. A "-" count adds zero but the file
  // still counts. In the last case the line before the overlong one is kept, and the valid line
  // after it is never reached.
  const Case cases[] = {
      {"two files", "1\t2\ta.txt\n3\t0\tb.txt\n", 2, 4, 2},
      {"binary counts as a file only", "-\t-\timage.png\n", 1, 0, 0},
      {"blank and short lines skipped", "\n5\t1\n\n", 0, 0, 0},
      {"carriage return dropped", "1\t1\ta\r\n", 1, 1, 1},
      {"tabs in the name stay in the third field", "2\t1\ta\tb\n", 1, 2, 1},
      {"no final newline", "7\t0\ta", 1, 7, 0},
      {"overlong line ends the reading", "1\t1\ta\n" + tooLong + "\n2\t2\tb\n", 1, 1, 1},
  };
  for (const Case& c : cases) {
    NumstatTotals totals = parseNumstat(c.text);
    EXPECT_EQ(totals.files, c.files) << c.name;
    EXPECT_EQ(totals.added, c.added) << c.name;
    EXPECT_EQ(totals.removed, c.removed) << c.name;
  }
}

TEST(CountAddedMarkersTest, CountsOnlyAddedLines) {
  struct Case {
    std::string name;
    std::string text;
    std::int64_t markers;
  };
  // An added line whose own text starts with "++" shows up in a diff as "+++", just like a file
  // header, so its markers are left out of the count.
  const Case cases[] = {
      {"one", "+// vodu-dazade: x · ceiling: y · upgrade: z\n", 1},
      {"two on one line", "+a vodu-dazade: b vodu-dazade: c\n", 2},
      {"adjacent, non-overlapping", "+vodu-dazade:vodu-dazade:\n", 2},
      {"removed and context lines", "-vodu-dazade: gone\n vodu-dazade: kept\n", 0},
      {"file header", "+++ b/vodu-dazade:.txt\n", 0},
      {"added line starting with ++ reads as a header", "+++ vodu-dazade: hidden\n", 0},
      {"header lines in a real diff", "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new vodu-dazade: n\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(countAddedMarkers(c.text), c.markers) << c.name;
}

class DriftTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& content) { repo_.write(name, content); }
  // A folder holding only an executable `git` script, put first on PATH.
  void stubGit(const std::string& script) {
    const fs::path bin = env_.root() / "stub-bin";
    ASSERT_TRUE(platform::makeDirs(bin));
    ASSERT_TRUE(platform::writeFile(bin / "git", "#!/bin/sh\n" + script, 0755));
    // Put in front of the old PATH instead of replacing it, because the scripts still need
    // programs such as sleep.
    env_.set("PATH", bin.string() + ":" + platform::envOr("PATH"));
  }

  // The order of these members matters: repo_ is built inside the folder of env_, and the two
  // constants after it are read from repo_.
  test::TempEnv env_;
  // b.txt starts with a marker that must not count as drift. The explicit length keeps the zero
  // byte in blob.bin, and that byte makes git treat the file as binary.
  test::GitRepo repo_{env_.root() / "repo",
                      {{"a.txt", "one\ntwo\n"},
                       {"b.txt", "// vodu-dazade: old · ceiling: c · upgrade: u\nkeep\n"},
                       {"blob.bin", std::string("\0\1\2\3", 4)}}};
  const fs::path repoDir_ = repo_.dir();
  const std::string start_ = repo_.start();
};

TEST_F(DriftTest, CaptureStartFindsHeadAndTopLevelFromASubfolder) {
  ASSERT_TRUE(platform::makeDirs(repoDir_ / "sub"));
  StartPoint start = CaptureStart(repoDir_ / "sub");
  EXPECT_EQ(start.commit, start_);
  EXPECT_EQ(start.commit.size(), 40u);
  // Compared with the canonical path because the temporary folder may be reached through a
  // symbolic link, which git resolves.
  EXPECT_EQ(fs::path(start.repoRoot), fs::canonical(repoDir_));
}

TEST_F(DriftTest, CaptureStartIsEmptyOutsideARepositoryOrWithoutGit) {
  const fs::path outside = env_.root() / "outside";
  ASSERT_TRUE(platform::makeDirs(outside));
  // Stops git from searching for a repository above the temporary root, where an enclosing
  // checkout could otherwise be found.
  env_.set("GIT_CEILING_DIRECTORIES", env_.root().string());
  StartPoint start = CaptureStart(outside);
  EXPECT_TRUE(start.commit.empty() && start.repoRoot.empty());

  // This folder is never created, so no program can be found through PATH, even though repoDir_ is
  // a valid repository.
  env_.set("PATH", (env_.root() / "empty").string());
  start = CaptureStart(repoDir_);
  EXPECT_TRUE(start.commit.empty() && start.repoRoot.empty());
}

TEST_F(DriftTest, UnchangedTreeHasNoDrift) {
  auto drift = ComputeDrift(repoDir_, start_);
  ASSERT_TRUE(drift);
  EXPECT_TRUE(drift->empty());
}

TEST_F(DriftTest, OneAddedMarkerLine) {
  write("a.txt", "one\ntwo\n// vodu-dazade: cache · ceiling: one host · upgrade: shared store\n");
  auto drift = ComputeDrift(repoDir_, start_);
  ASSERT_TRUE(drift);
  EXPECT_EQ(drift->files, 1);
  EXPECT_EQ(drift->added, 1);
  EXPECT_EQ(drift->removed, 0);
  EXPECT_EQ(drift->markers, 1);
}

TEST_F(DriftTest, CountsCommittedAndUncommittedTrackedChangesOnly) {
  // Committed since the start: two markers on one line, one hidden behind
  // a "++" line, and a removed line.
  write("a.txt", "one\nvodu-dazade: x vodu-dazade: y\n++ vodu-dazade: hidden\n");
  repo_.commitAll();
  // Uncommitted: a removed marker line and a changed binary file.
  write("b.txt", "keep\n");
  write("blob.bin", std::string("\0\7\7", 3));
  // Untracked files are not part of the diff.
  write("new.txt", "vodu-dazade: untracked\n");

  auto drift = ComputeDrift(repoDir_, start_);
  ASSERT_TRUE(drift);
  // a.txt gives two added lines and one removed, b.txt one removed, and blob.bin counts as a file
  // only: 3 files, 2 added, 2 removed. The "++" line is among the added lines, but its marker is
  // not counted.
  EXPECT_EQ(drift->files, 3);
  EXPECT_EQ(drift->added, 2);
  EXPECT_EQ(drift->removed, 2);
  EXPECT_EQ(drift->markers, 2);
}

TEST_F(DriftTest, NoDriftWithoutAStartOrWhenTheStartCommitIsGone) {
  EXPECT_FALSE(ComputeDrift(repoDir_, ""));
  EXPECT_FALSE(ComputeDrift({}, start_));
  // Well formed as a commit id, but the repository has no such commit.
  EXPECT_FALSE(ComputeDrift(repoDir_, "0123456789abcdef0123456789abcdef01234567"));
}

TEST_F(DriftTest, NoDriftWithoutGitOnThePath) {
  write("a.txt", "changed\n");
  env_.set("PATH", (env_.root() / "empty").string());
  EXPECT_FALSE(ComputeDrift(repoDir_, start_));
}

TEST_F(DriftTest, AHangingGitIsCutOffAtTheDeadline) {
  write("a.txt", "changed\n");
  // The sleep is a grandchild of the runner, as git's own helpers would be.
  stubGit("sleep 60\n");
  EXPECT_FALSE(ComputeDrift(repoDir_, start_, kShortDeadline));
  StartPoint start = CaptureStart(repoDir_, kShortDeadline);
  EXPECT_TRUE(start.commit.empty() && start.repoRoot.empty());
}

TEST_F(DriftTest, AFailingUnifiedDiffStillReportsWithoutMarkers) {
  // Looked up before the stub is on PATH; afterwards this would find the stub, which would then
  // run itself without end.
  auto realGit = platform::runWithDeadline({"sh", "-c", "command -v git"}, {}, milliseconds(20000));
  ASSERT_TRUE(realGit);
  write("a.txt", "one\ntwo\nvodu-dazade: m\n");
  // Fails only the calls that ask for --unified=0 and hands the others to the real git with their
  // arguments unchanged, so the line counts still work. The path is trimmed because the shell's
  // output ends in a newline.
  stubGit("case \"$*\" in *--unified=0*) exit 1;; esac\nexec " + std::string(trimSpace(realGit->stdoutText)) +
          " \"$@\"\n");
  auto drift = ComputeDrift(repoDir_, start_);
  ASSERT_TRUE(drift);
  EXPECT_EQ(drift->files, 1);
  EXPECT_EQ(drift->added, 1);
  EXPECT_EQ(drift->markers, 0);
}

}  // namespace
}  // namespace veze::temper
