// update and uninstall run as the built executable: exact lines, the
// swap on disk, and what uninstall leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "supervisor/stub_tool.h"

namespace veze::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

const std::string kUnit = "VudiVavidIveverova.service";

// The refusal comes back although no engine and no stub systemctl are set up. Its text points at
// the plain update command instead.
TEST(UpdateCommand, OnlyTheLatestReleaseCanBeRequested) {
  test::TempEnv env;
  const test::RunResult result = test::runVeze({"update", "--version", "3.7.0"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, StartsWith("Error: explicit version updates are not supported yet\n\n"
                                     "To update to the latest signed release, run:\n  dado-ruzaz update\n"));
}

// A copy of the agent in a folder of its own, so the swap replaces the copy.
class UpdateFromEngineTest : public ::testing::Test {
 protected:
  // Starts every test of this fixture with a copied executable, a private temporary folder and no
  // registered service. The parent folder has to be created first, because copy_file doesn't
  // create it.
  void SetUp() override {
    fs::create_directories(live_.parent_path());
    fs::copy_file(VEZE_BINARY, live_);
    fs::create_directories(env_.root() / "tmp");
    env_.set("TMPDIR", (env_.root() / "tmp").string());
    systemctl_.answer("show", "LoadState=not-found\nSubState=dead\n", 0);
  }
  // The release is a tiny shell script rather than a real build, so a test can recognise it by its
  // text and by what it prints.
  void serve(std::string version) {
    devengine::Release release;
    release.version = std::move(version);
    release.binary = "#!/bin/sh\necho new build\n";
    engine_.server().service().setRelease(std::move(release));
  }
  test::RunResult update() { return test::runProcess({live_.string(), "update"}); }

  test::TempEnv env_;
  test::FakeEngine engine_;
  test::StubTool systemctl_{env_, "systemctl", 2};
  // Built from env_, so it has to be declared after it. The space in the folder name makes sure
  // that such paths survive the swap.
  fs::path live_ = env_.root() / "install dir" / "veze";
};

TEST_F(UpdateFromEngineTest, InstallsTheSignedReleaseAndKeepsTheOldBinary) {
  serve("3.7.0");
  // Taken before the update, since afterwards this path holds the script. The backup is recognised
  // by having this size.
  const auto before = fs::file_size(live_);
  const test::RunResult result = update();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "dado-ruzaz updated\n  version: 3.7.0\n  binary:  " + live_.string() + "\n");
  EXPECT_EQ(test::readText(live_), "#!/bin/sh\necho new build\n");
  // The suffix is added to the full file name, so veze becomes veze.exe.bak.
  EXPECT_EQ(fs::file_size(live_.string() + ".exe.bak"), before);
  // Running the new file proves more than its text does: it must also have been made executable.
  EXPECT_EQ(test::runProcess({live_.string()}).out, "new build\n");
  // The verb is the second recorded word, because --user comes before it.
  for (const auto& call : systemctl_.calls())
    EXPECT_NE(call[1], "restart") << "the service was never registered";
}

// By the time the restart fails the new binary is in place, so the command still reports success.
// The failure shows as a single line on stderr.
TEST_F(UpdateFromEngineTest, ARegisteredServiceIsRestartedAndAFailedRestartOnlyWarns) {
  serve("3.7.0");
  // Replaces the not-found answer from SetUp, which is what makes the update attempt a restart.
  systemctl_.answer("show", "LoadState=loaded\nSubState=running\n", 0);
  systemctl_.answer("restart", "Access denied", 1);
  const test::RunResult result = update();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "dado-ruzaz: update installed but supervisor restart failed: systemctl --user restart: Access "
            "denied\n");
  EXPECT_THAT(result.out, StartsWith("dado-ruzaz updated\n  version: 3.7.0\n"));
}

TEST_F(UpdateFromEngineTest, ARefusalLeavesTheBinaryAsItWas) {
  // One patch level below the installed v3.6.5. The leading v plays no part in the comparison.
  serve("3.6.4");
  const test::RunResult result = update();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err,
              StartsWith("Error: refusing downgrade: resolved 3.6.4 is older than installed v3.6.5\n"));
  EXPECT_EQ(result.out, "");
  // No backup means that the refusal came before the swap touched the folder, and the copy still
  // runs.
  EXPECT_FALSE(fs::exists(live_.string() + ".exe.bak"));
  EXPECT_EQ(test::runProcess({live_.string(), "version"}).exitCode, 0);
}

class UninstallTest : public ::testing::Test {
 protected:
  test::TempEnv env_;
  test::StubTool systemctl_{env_, "systemctl", 2};
  // The output names the binary by its resolved path, so links in the build path are resolved here
  // as well.
  std::string binary_ = fs::canonical(VEZE_BINARY).string();
};

TEST_F(UninstallTest, WipesTheDataAndPointsAtTheBinary) {
  // The two files give the counts expected below. One sits in a subfolder and holds 10000 bytes,
  // while the other is empty and adds to the file count alone.
  test::writeText(env_.dataDir() / "spool" / "a.json", std::string(10000, 'x'));
  test::writeText(env_.dataDir() / "session.json", "");
  const test::RunResult result = test::runVeze({"uninstall"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "dado-ruzaz: UNINSTALLED\n"
            "  supervisor:   removed\n"
            "  data dir:     wiped (files=2 bytes=10000)\n"
            "  keystore:     cleared\n"
            "  binary still on disk: " +
                binary_ +
                "\n"
                "  remove it with:       rm " +
                binary_ + "\n");
  EXPECT_FALSE(fs::exists(env_.dataDir()));
  // Uninstall prints the rm command but leaves running it to the user.
  EXPECT_TRUE(fs::exists(binary_));
}

// Nothing is written to the data directory beforehand, so the wipe reports zero files instead of
// failing.
TEST_F(UninstallTest, KeepBinaryDropsTheHintAndAMissingDataDirIsFine) {
  const test::RunResult result = test::runVeze({"uninstall", "--keep-binary"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "dado-ruzaz: UNINSTALLED\n"
            "  supervisor:   removed\n"
            "  data dir:     wiped (files=0 bytes=0)\n"
            "  keystore:     cleared\n");
}

// A refused stop doesn't cut the work short. The summary is printed, the stored bundle is deleted,
// and the failure shows on stderr and in exit status 1.
TEST_F(UninstallTest, ARefusedRemovalIsAPartialUninstallAfterTheSummary) {
  systemctl_.answer("stop", "Failed to stop: Access denied", 1);
  test::provisionTestBundle(env_);
  const test::RunResult result = test::runVeze({"uninstall", "--keep-binary"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.out, StartsWith("dado-ruzaz: UNINSTALLED\n  supervisor:   removed\n"));
  EXPECT_THAT(
      result.err,
      StartsWith(
          "Error: partial uninstall: supervisor: systemctl --user stop: Failed to stop: Access denied\n"));
  EXPECT_FALSE(fs::exists(env_.dataDir() / "bundle.json"));
}

}  // namespace
}  // namespace veze::cli
