#ifndef _WIN32  // the helper is a child process this test waits for
#include "delivery/after_answer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "temp_env.h"

namespace veze::delivery {
namespace {

namespace fs = std::filesystem;

// Reaps every child of this process, the flush helper among them, for ten
// seconds at most.
void waitForChildren() {
  for (int i = 0; i < 1000; ++i) {
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0 && errno == ECHILD) return;
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "a child of the test process is still running";
}

// A flush that comes late leaves a file as it stands: with its newest
// content, and gone when another process removed it meanwhile.
TEST(AfterAnswerTest, AFlushLeavesTheFileAsItStandsAndARemovedOneRemoved) {
  for (const bool deferring : {false, true}) {
    SCOPED_TRACE(deferring ? "handed to the helper after the answer" : "flushed at once");
    test::TempEnv env;
    const fs::path kept = env.root() / "kept.json";
    const fs::path removed = env.root() / "removed.json";
    ASSERT_TRUE(platform::writeFileVia(kept, kept.string() + ".tmp", "{\"attempts\":1}", 0600,
                                       platform::Flush::kUnflushed));
    ASSERT_TRUE(
        platform::writeFileVia(removed, removed.string() + ".tmp", "{}", 0600, platform::Flush::kUnflushed));

    if (deferring) deferUntilAnswered();
    EXPECT_EQ(deferringUntilAnswered(), deferring);
    flushAfterAnswer(kept);
    flushAfterAnswer(removed);
    ASSERT_TRUE(platform::removeFile(removed));
    finishAfterAnswer();
    EXPECT_FALSE(deferringUntilAnswered());
    waitForChildren();

    EXPECT_EQ(platform::readFile(kept).value(), "{\"attempts\":1}");
    EXPECT_FALSE(fs::exists(removed));
  }
}

}  // namespace
}  // namespace veze::delivery

#endif  // _WIN32
