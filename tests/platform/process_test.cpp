#ifndef _WIN32  // POSIX descriptors, modes and processes; the Windows side has its own tests
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/strings.h"
#include "platform/files.h"
#include "temp_env.h"

namespace veze::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

constexpr milliseconds kGenerous{20000};

Result<ProcessOutput> shell(const std::string& script, milliseconds deadline = kGenerous,
                            const fs::path& dir = {}) {
  return runWithDeadline({"sh", "-c", script}, dir, deadline);
}

TEST(RunWithDeadlineTest, CollectsBothStreamsAndTheExitCode) {
  auto run = shell("printf out; printf err >&2; exit 3");
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->exitCode, 3);
  EXPECT_EQ(run->stdoutText, "out");
  EXPECT_EQ(run->stderrText, "err");
}

TEST(RunWithDeadlineTest, OutputLargerThanAPipeIsReadWhileTheChildRuns) {
  // 1 MiB on each stream: a parent that only waited for the child would
  // deadlock with the child blocked on a full pipe.
  auto run = shell("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2");
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->stdoutText.size(), 1048576u);
  EXPECT_EQ(run->stderrText.size(), 1048576u);
}

TEST(RunWithDeadlineTest, RunsInTheWorkingDirectoryWithEmptyInput) {
  test::TempEnv env;
  auto run = shell("pwd -P; cat", kGenerous, env.root());
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->stdoutText, fs::canonical(env.root()).string() + "\n");
}

TEST(RunWithDeadlineTest, ReportsAProgramMissingFromThePath) {
  test::TempEnv env;
  env.set("PATH", env.root().string());
  auto run = runWithDeadline({"git", "status"}, {}, kGenerous);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), "exec: \"git\": executable file not found in $PATH");
}

TEST(RunWithDeadlineTest, ReportsAMissingWorkingDirectory) {
  test::TempEnv env;
  auto run = shell("true", kGenerous, env.root() / "absent");
  ASSERT_FALSE(run);
  EXPECT_THAT(run.error().message(), HasSubstr("chdir"));
}

TEST(RunWithDeadlineTest, DoesNotWaitForAGrandchildHoldingThePipes) {
  // The child exits at once; its background grandchild keeps stdout and
  // stderr open for a minute and must not hold up the caller.
  auto run = shell("sleep 60 & echo $!");
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->exitCode, 0);
  ASSERT_FALSE(run->stdoutText.empty());
  runWithDeadline({"kill", std::string(trimSpace(run->stdoutText))}, {}, kGenerous);
}

TEST(RunWithDeadlineTest, KillsTheChildAndItsGroupAtTheDeadline) {
  test::TempEnv env;
  const fs::path pidFile = env.root() / "grandchild.pid";
  // The grandchild holds the pipes too; killing only the child would leave
  // it running.
  auto run = shell("sleep 60 & echo $! > '" + pidFile.string() + "'; wait", milliseconds(300));
  ASSERT_FALSE(run);
  EXPECT_THAT(run.error().message(), HasSubstr("deadline"));

  auto pid = readFile(pidFile);
  ASSERT_TRUE(pid);
  // SIGKILL lands asynchronously, and a killed grandchild may linger as a
  // zombie until it is reaped: wait, bounded, until it no longer runs.
  const std::string stat = "/proc/" + std::string(trimSpace(*pid)) + "/stat";
  std::string state;
  for (int i = 0; i < 1000; ++i) {
    auto run = shell("cut -d' ' -f3 " + stat + " 2>/dev/null");
    ASSERT_TRUE(run);
    state = run->stdoutText;
    if (state.empty() || state == "Z\n") break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_THAT(state, ::testing::AnyOf("", "Z\n"));
}

// The two ways to start a helper that outlives its parent, which differ
// only in how the helper comes to be.
struct Spawner {
  const char* name;
  Status (*spawn)(const std::vector<std::string>& argv);
};
constexpr Spawner kSpawners[] = {{"spawnDetached", spawnDetached}, {"spawnOrphan", spawnOrphan}};

TEST(SpawnDetachedTest, StartsTheProgramInItsOwnSessionOnTheNullDevice) {
  for (const Spawner& spawner : kSpawners) {
    SCOPED_TRACE(spawner.name);
    test::TempEnv env;
    const fs::path report = env.root() / "report";
    const fs::path done = env.root() / "done";
    ASSERT_TRUE(spawner.spawn({"sh", "-c",
                               "read -r pid comm state ppid pgrp session rest < /proc/$$/stat; "
                               "links=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                               "printf '%s = %s\\n%s\\n' \"$session\" \"$$\" \"$links\" > \"$1\"; "
                               "touch \"$2\"",
                               "sh", report.string(), done.string()}));

    // The helper runs on its own; wait for its mark, bounded.
    for (int i = 0; i < 2000 && !fileExists(done); ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(fileExists(done));
    auto text = readFile(report);
    ASSERT_TRUE(text);
    auto lines = *text;
    auto firstNewline = lines.find('\n');
    std::string leader = lines.substr(0, firstNewline);
    auto equals = leader.find(" = ");
    ASSERT_NE(equals, std::string::npos);
    EXPECT_EQ(leader.substr(0, equals), leader.substr(equals + 3));
    EXPECT_EQ(lines.substr(firstNewline + 1), "/dev/null\n/dev/null\n/dev/null\n");
  }
}

TEST(SpawnDetachedTest, ReportsAProgramThatCannotBeStarted) {
  test::TempEnv env;
  const fs::path notExecutable = env.root() / "plain";
  ASSERT_TRUE(writeFile(notExecutable, "#!/bin/sh\n", 0600));
  for (const Spawner& spawner : kSpawners) {
    SCOPED_TRACE(spawner.name);
    EXPECT_FALSE(spawner.spawn({"veze-no-such-helper"}));
    EXPECT_FALSE(spawner.spawn({notExecutable.string()}));
  }
}

}  // namespace
}  // namespace veze::platform

#endif  // _WIN32
