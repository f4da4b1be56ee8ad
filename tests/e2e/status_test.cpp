// `veze status` as a user and as Claude Code's status line run it: exit
// status and exact output bytes against a prepared data directory.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "temp_env.h"

namespace veze::test {
namespace {

// Runs the status command against a temporary data directory and checks its two forms, the full
// report and the one-line --inline fragment. The fixture starts without credentials, and a test
// that needs them provisions the bundle itself.
class StatusCommandTest : public ::testing::Test {
 protected:
  StatusCommandTest() {
    std::filesystem::create_directories(env_.root() / "bin");
    // PATH holds just an empty folder, so programs installed on the machine cannot be found
    // through it.
    env_.set("PATH", (env_.root() / "bin").string());
    env_.set("VEZE_KEYSTORE", "file://");
  }
  TempEnv env_;
};

TEST_F(StatusCommandTest, WithoutCredentialsReportFailsAndInlineStaysSilent) {
  RunResult report = runVeze({"status"});
  EXPECT_EQ(report.exitCode, 1);
  EXPECT_EQ(report.out, "");
  EXPECT_NE(report.err.find("no credential bundle stored"), std::string::npos) << report.err;

  // The same missing bundle that fails the report gives the inline form no output and status 0.
  RunResult fragment = runVeze({"status", "--inline"});
  EXPECT_EQ(fragment.exitCode, 0);
  EXPECT_EQ(fragment.out, "");
  EXPECT_EQ(fragment.err, "");
}

TEST_F(StatusCommandTest, InlineFragmentFromPreparedState) {
  provisionTestBundle(env_);
  std::filesystem::create_directories(env_.home() / ".claude");
  writeText(
      env_.dataDir() / "session.json",
      R"({"session_id":"0b7c2a51-6d1e-4f7a-9e3c-2a8b5d4c1f00","token_budget":200000,"context_pct":86.4})");

  RunResult fragment = runVeze({"status", "--inline"});
  EXPECT_EQ(fragment.exitCode, 0);
  // The device id is cut to eight digits, and 86.4 from session.json appears as 86.
  EXPECT_EQ(fragment.out, "VEZE · 7fb3fee8 · 2 tools · 🔴 86%");
  EXPECT_EQ(fragment.err, "");

  RunResult report = runVeze({"status", "extra", "arguments"});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  const std::string head =
      "user_id:        user-1\n"
      "device:         7fb3fee8667b...\n"
      "engine:         https://engine.veze.localhost\n"
      "\n"
      "session:        0b7c2a51 (active)\n";
  // Just the opening lines are compared; what follows them is left open.
  EXPECT_EQ(report.out.substr(0, head.size()), head);
}

}  // namespace
}  // namespace veze::test
