// The background-service commands run as the built executable: the
// daemon's lines and exit codes, and on/off against a stub systemctl.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/deployment.h"
#include "fake_engine.h"
#include "file_util.h"
#include "process_runner.h"
#include "supervisor/stub_tool.h"

namespace veze::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Has to equal the unit name built into the executable, since the expected output and the path of
// the unit file are put together from it.
const std::string kUnit = "VudiVavidIveverova.service";

// Two unusable credentials lead to the same status 10: no bundle at all, and a bundle whose
// session key isn't hex. Neither run may reach the engine, which is checked once at the end for
// both.
TEST(HeartbeatCommand, EndsWithTenWhenItCannotCheckIn) {
  test::TempEnv env;
  test::FakeEngine engine;
  test::RunResult noBundle = test::runVeze({"heartbeat"});
  EXPECT_EQ(noBundle.exitCode, 10);
  EXPECT_EQ(noBundle.err, "heartbeat: keychain load: no credential bundle stored\n");

  // With this setting the command reads bundle.json from the data directory. The key there starts
  // with z, byte 0x7A, which is the byte the error names.
  env.set("VEZE_KEYSTORE", "file://");
  test::writeText(env.dataDir() / "bundle.json",
                  R"({"user_id":"u","device_hash":"d","session_key_hex":"zz11","issued_at_unix":1})");
  test::RunResult badKey = test::runVeze({"heartbeat"});
  EXPECT_EQ(badKey.exitCode, 10);
  EXPECT_EQ(badKey.err,
            "heartbeat: dirty flag set — forcing fresh refresh on first beat\n"
            "heartbeat: bad session key encoding: encoding/hex: invalid byte: U+007A 'z'\n");
  EXPECT_TRUE(engine.requests().empty());
}

TEST(HeartbeatCommand, ATerminationEndsItWithZeroAndClearsTheDirtyFlag) {
  test::TempEnv env;
  test::FakeEngine engine;
  test::provisionTestBundle(env);
  test::writeText(env.dataDir() / ".dirty", "1");
  // timeout sends the signal after four seconds. Without --preserve-status it would return its own
  // status 124, so the 0 below is really the heartbeat's.
  const test::RunResult result =
      test::runProcess({"timeout", "--preserve-status", "-s", "TERM", "4", VEZE_BINARY, "heartbeat"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "heartbeat: dirty flag set — forcing fresh refresh on first beat\n");
  EXPECT_FALSE(std::filesystem::exists(env.dataDir() / ".dirty"));
  const auto requests = engine.requests();
  // Must be an assertion that stops the test, since the next lines index the first request.
  ASSERT_FALSE(requests.empty()) << "the first check-in happens at once";
  EXPECT_EQ(requests[0].path, "/v1/heartbeat");
  EXPECT_TRUE(requests[0].accepted);
}

TEST(HeartbeatCommand, MissesAreOneLineEach) {
  test::TempEnv env;
  test::FakeEngine engine;
  test::provisionTestBundle(env);
  // The answers are an HTTP failure, a good reply with an unknown status, and a healthy one. The
  // first two both count as misses, each with its own wording.
  engine.server().service().setCheckinCycle({{500, R"({"error":"maintenance"})", {}},
                                             {200, R"({"status":"paused"})", {}},
                                             {200, R"({"status":"active"})", {}}});
  // A period of 50 ms lets the whole cycle happen well within the four seconds before the signal.
  // Beats go on until then, so just the start of stderr is compared.
  env.set("VEZE_DEV_CHECKIN_PERIOD_MS", "50");
  const test::RunResult result =
      test::runProcess({"timeout", "--preserve-status", "-s", "INT", "4", VEZE_BINARY, "heartbeat"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, StartsWith("[heartbeat] miss: heartbeat http 500: maintenance\n"
                                     "[heartbeat] unknown status \"paused\" — treating as miss\n"));
}

// The stub is built from env_, so env_ must stay declared first. That order also removes the stub
// before the environment.
class OnOffTest : public ::testing::Test {
 protected:
  test::TempEnv env_;
  test::StubTool systemctl_{env_, "systemctl", 2};
};

TEST_F(OnOffTest, OffOnANeverRegisteredServiceSucceeds) {
  // A unit that systemd doesn't know counts as already off, so this failure of stop becomes a
  // success. Other failures of stop do not, as the last test shows.
  systemctl_.answer("stop", "Failed to stop " + kUnit + ": Unit " + kUnit + " not loaded.", 5);
  const test::RunResult result = test::runVeze({"off"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "dado-ruzaz: OFF\n");
}

TEST_F(OnOffTest, OnStartsTheServiceAndReportsItsState) {
  systemctl_.answer("show", "LoadState=loaded\nSubState=running\n", 0);
  // The second round shows that switching on a running service again gives the same result.
  for (int run = 0; run < 2; ++run) {
    const test::RunResult result = test::runVeze({"on"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "dado-ruzaz: ON · unit=systemd: " + kUnit + " · running=true · running\n");
  }
  // The line ends in " heartbeat", so the installed unit runs the command tested above.
  EXPECT_THAT(test::readText(env_.configDir() / "systemd" / "user" / kUnit), HasSubstr(" heartbeat\n"));
}

TEST_F(OnOffTest, FailuresEndTheCommandWithTheToolsWords) {
  // Switching on goes through restart and switching off through stop, so both answers can be
  // prepared together.
  systemctl_.answer("restart", "Failed to connect to bus: No medium found", 1);
  systemctl_.answer("stop", "Failed to stop: Access denied", 1);
  const test::RunResult on = test::runVeze({"on"});
  EXPECT_EQ(on.exitCode, 1);
  EXPECT_THAT(on.err,
              StartsWith("Error: systemctl --user restart: Failed to connect to bus: No medium found\n"));
  const test::RunResult off = test::runVeze({"off"});
  EXPECT_EQ(off.exitCode, 1);
  EXPECT_THAT(off.err, StartsWith("Error: systemctl --user stop: Failed to stop: Access denied\n"));
  EXPECT_EQ(off.out, "");
}

}  // namespace
}  // namespace veze::cli
