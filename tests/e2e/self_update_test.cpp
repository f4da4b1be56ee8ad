// A running `veze heartbeat` updating itself from the development engine:
// a policy arrives with a check-in, the signed release is downloaded and
// swapped in, the service is restarted, and three failed check-ins after
// that put the previous binary back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kPolicy =
    R"({"status":"active","version_policy":{"latest":"3.7.0","min_supported":"3.7.0","rollout_percent":100}})";

extern "C" char** environ;

// The daemon in the background, its standard error in a file, until it is
// terminated.
class Daemon {
 public:
  Daemon(const fs::path& program, const fs::path& errFile) : errFile_(errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("heartbeat"), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Daemon() {
    if (pid_ > 0) terminate();
  }
  // Sends the termination notice; the exit status, -1 when killed.
  int terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() const { return readText(errFile_); }

 private:
  pid_t pid_ = -1;
  fs::path errFile_;
};

class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provisionTestBundle(env_);
    fs::create_directories(live_.parent_path());
    fs::copy_file(VEZE_BINARY, live_);
    original_ = readText(live_);
    serveRelease("#!/bin/sh\necho 3.7.0\n");

    // systemctl keeps a copy of what was live when the service was restarted.
    const fs::path bin = env_.root() / "bin";
    writeText(bin / "systemctl",
              "#!/bin/sh\n"
              "[ \"$2\" = restart ] && cp \"$LIVE\" \"$(dirname \"$0\")/live-at-restart\"\n"
              "exit 0\n");
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");
    env_.set("LIVE", live_.string());
    fs::create_directories(env_.root() / "tmp");
    env_.set("TMPDIR", (env_.root() / "tmp").string());
    env_.set("VEZE_DEV_CHECKIN_PERIOD_MS", "100");
  }

  void serveRelease(std::string build) {
    newBuild_ = std::move(build);
    devengine::Release release;
    release.version = "3.7.0";
    release.binary = newBuild_;
    engine_.server().service().setRelease(std::move(release));
  }

  int checkins() const {
    int count = 0;
    for (const auto& request : engine_.requests()) count += request.path == "/v1/heartbeat" ? 1 : 0;
    return count;
  }
  // Runs the daemon from the live path until the engine has seen `count`
  // check-ins in all (a bounded wait), then terminates it.
  RunResult runDaemonUntil(int count) {
    Daemon daemon(live_, env_.root() / "daemon.err");
    for (int wait = 0; wait < 2400 && checkins() < count; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RunResult result;
    result.exitCode = daemon.terminate();
    result.err = daemon.err();
    return result;
  }

  TempEnv env_;
  FakeEngine engine_;
  fs::path live_ = env_.root() / "install" / "veze";
  std::string original_;
  std::string newBuild_;
};

TEST_F(SelfUpdateTest, UpdatesItselfAndRollsBackAfterThreeFailedCheckins) {
  std::vector<devengine::CheckinReply> replies = {{200, std::string(kPolicy), {}}};
  for (int miss = 0; miss < 3; ++miss) replies.push_back({503, R"({"error":"maintenance"})", {}});
  for (int ok = 0; ok < 100; ++ok) replies.push_back({200, R"({"status":"active"})", {}});
  engine_.server().service().setCheckinCycle(replies);

  const RunResult result = runDaemonUntil(5);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The new binary refreshes the adapters before the next check-in.
  EXPECT_THAT(result.err,
              HasSubstr("[heartbeat] auto-updated to 3.7.0\nveze: refreshing tool adapters...\n"));
  EXPECT_THAT(result.err,
              HasSubstr("[heartbeat] miss: heartbeat http 503: maintenance\n"
                        "[heartbeat] miss: heartbeat http 503: maintenance\n"
                        "[heartbeat] miss: heartbeat http 503: maintenance\n"
                        "[heartbeat] new binary failed heartbeat repeatedly — restored previous .bak\n"));
  EXPECT_EQ(readText(env_.root() / "bin" / "live-at-restart"), newBuild_)
      << "the release was live at the restart";
  EXPECT_EQ(readText(live_), original_) << "and the previous binary is back";
  EXPECT_FALSE(fs::exists(live_.string() + ".exe.bak"));
  EXPECT_TRUE(fs::is_empty(env_.root() / "tmp")) << "no staged files stay behind";
}

// The whole agent as the release, run as the new daemon: slow under the
// sanitizers (the image is large), so it is the one test that does it.
TEST_F(SelfUpdateTest, TheUpdatedBinaryRunsAndRollsBackWhenItCannotCheckIn) {
  serveRelease(original_ + "\n#release 3.7.0\n");  // bytes of its own after the image
  std::vector<devengine::CheckinReply> replies = {{200, std::string(kPolicy), {}}};
  for (int ok = 0; ok < 100; ++ok) replies.push_back({200, R"({"status":"active"})", {}});
  engine_.server().service().setCheckinCycle(replies);
  const RunResult updated = runDaemonUntil(2);
  EXPECT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_THAT(updated.err,
              StartsWith("[heartbeat] auto-updated to 3.7.0\nveze: refreshing tool adapters...\n"));
  ASSERT_EQ(readText(live_), newBuild_);
  EXPECT_EQ(readText(live_.string() + ".exe.bak"), original_);
  EXPECT_EQ(runProcess({live_.string(), "version"}).exitCode, 0);

  // The service starts the new binary; the service cannot be reached.
  engine_.server().service().setCheckinReply({502, "<html>bad gateway</html>", {}});
  const RunResult failing = runDaemonUntil(6);
  EXPECT_EQ(failing.exitCode, 0) << failing.err;
  EXPECT_THAT(failing.err,
              HasSubstr("[heartbeat] miss: heartbeat http 502: <html>bad gateway</html>\n"
                        "[heartbeat] new binary failed heartbeat repeatedly — restored previous .bak\n"));
  EXPECT_EQ(readText(live_), original_);
}

}  // namespace
}  // namespace veze::test
