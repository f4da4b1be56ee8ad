/*
 * Checks the two Supervisor implementations, the Windows task scheduler and the systemd user
 * service, without touching the real ones. Each fixture puts a StubTool on PATH in place of
 * schtasks or systemctl, scripts its output and exit status per sub-command, and calls Start,
 * Stop, Uninstall or Status. The tests then compare the logged command lines, the error messages
 * and the parsed status. A sub-command with no scripted answer prints nothing and exits with 0, so
 * a test scripts only the steps it cares about.
 */
#include "supervisor/supervisor.h"

#include <gtest/gtest.h>

#include "file_util.h"
#include "supervisor/stub_tool.h"
#include "temp_env.h"

namespace veze::supervisor {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// A std::string copy, so that it can be joined with literals and placed in the argument lists.
const std::string kTask(kTaskName);
constexpr std::string_view kMissingTask = "ERROR: The system cannot find the file specified.\r\n";

// Members are built in this order: the environment first, since the stub changes PATH through it,
// then the stub, then the service. Destruction runs the other way, so the environment outlives the
// stub that refers to it.
class TaskSchedulerTest : public ::testing::Test {
 protected:
  test::TempEnv env_;
  test::StubTool schtasks_{env_, "schtasks", 1};
  std::unique_ptr<Supervisor> service_ = NewTaskScheduler();
  std::string agent_ = resolveAgentPath().value().string();
};

TEST_F(TaskSchedulerTest, StartRegistersAtLogonWithoutElevationThenRuns) {
  ASSERT_TRUE(service_->Start());
  ASSERT_TRUE(service_->Start());  // /F replaces the task: repeating is safe
  // Each element is one argument as the tool receives it. The /TR value is a single argument that
  // carries its own quotes around the agent path, followed by the heartbeat word.
  const std::vector<std::string> create = {
      "/Create", "/F",  "/SC", "ONLOGON", "/RL",
      "LIMITED", "/TN", kTask, "/TR",     "\"" + agent_ + "\" heartbeat"};
  const std::vector<std::string> run = {"/Run", "/TN", kTask};
  EXPECT_EQ(schtasks_.calls(), (Calls{create, run, create, run}));
}

// Without the inner quotes the path would break at the blank in "Program Files".
TEST(TaskAction, QuotesAPathWithBlanksAsOneArgument) {
  EXPECT_EQ(taskAction(R"(C:\Program Files\VEZE\veze.exe)"), R"("C:\Program Files\VEZE\veze.exe" heartbeat)");
}

// An error message is the tool and sub-command, then the tool's output with the trailing line
// break removed.
TEST_F(TaskSchedulerTest, FailuresCarryTheToolsOwnWords) {
  schtasks_.answer("Create", "ERROR: Access is denied.\r\n", 1);
  auto created = service_->Start();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "schtasks /Create: ERROR: Access is denied.");
  EXPECT_EQ(schtasks_.calls().size(), 1u) << "no /Run after a failed /Create";

  // Overwrites the earlier answer for Create, so that Start gets as far as /Run.
  schtasks_.answer("Create", "SUCCESS\r\n", 0);
  schtasks_.answer("Run", "ERROR: The Task Scheduler service is not available.\r\n", 1);
  auto ran = service_->Start();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message(), "schtasks /Run: ERROR: The Task Scheduler service is not available.");
}

// Exit status 1 alone is not taken as a failure when the output says that the task is missing.
// Uninstall ends the task before it deletes it, so the log holds one /End from Stop and then /End
// and /Delete from Uninstall.
TEST_F(TaskSchedulerTest, EndingOrDeletingATaskThatDoesNotExistSucceeds) {
  schtasks_.answer("End", kMissingTask, 1);
  schtasks_.answer("Delete", kMissingTask, 1);
  EXPECT_TRUE(service_->Stop());
  EXPECT_TRUE(service_->Uninstall());
  EXPECT_EQ(schtasks_.calls(),
            (Calls{{"/End", "/TN", kTask}, {"/End", "/TN", kTask}, {"/Delete", "/F", "/TN", kTask}}));
}

// A refused /End must leave the task registered, so only one call is logged; once /End succeeds, a
// refused /Delete is reported under its own name.
TEST_F(TaskSchedulerTest, UninstallStopsAtAFailingEnd) {
  schtasks_.answer("End", "ERROR: Access is denied.", 1);
  auto removed = service_->Uninstall();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "schtasks /End: ERROR: Access is denied.");
  EXPECT_EQ(schtasks_.calls().size(), 1u);

  schtasks_.answer("End", "SUCCESS", 0);
  schtasks_.answer("Delete", "ERROR: Access is denied.", 1);
  removed = service_->Uninstall();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "schtasks /Delete: ERROR: Access is denied.");
}

TEST_F(TaskSchedulerTest, StatusReadsTheLastStatusLine) {
  struct Case {
    std::string output;
    int exitCode;
    ServiceStatus want;
  };
  const std::string unit = "schtasks: " + kTask;
  // The last Status line wins, so Running followed by Ready means not running. Blanks around the
  // value are dropped, and "running" counts in either case but keeps its spelling in the state.
  // Output without a Status line still means installed, with an empty state.
  const Case cases[] = {
      {std::string(kMissingTask), 1, {false, false, unit, "not registered"}},
      {"\r\nFolder: \\\r\nTaskName:  \\" + kTask + "\r\nStatus:        Running\r\n",
       0,
       {true, true, unit, "Running"}},
      {"Status: running\r\n", 0, {true, true, unit, "running"}},
      {"Status: Running\r\nStatus:   Ready  \r\n", 0, {true, false, unit, "Ready"}},
      {"TaskName: x\r\n", 0, {true, false, unit, ""}},
  };
  for (const Case& c : cases) {
    // Replaces the answer of the previous case, so every pass sees only its own output.
    schtasks_.answer("Query", c.output, c.exitCode);
    const ServiceStatus got = service_->Status();
    EXPECT_EQ(got.installed, c.want.installed) << c.output;
    EXPECT_EQ(got.running, c.want.running) << c.output;
    EXPECT_EQ(got.unit, c.want.unit);
    EXPECT_EQ(got.state, c.want.state) << c.output;
  }
  // The log grows by the calls of each case, so the last entry stands for the final query.
  EXPECT_EQ(schtasks_.calls().back(), (std::vector<std::string>{"/Query", "/TN", kTask, "/FO", "LIST"}));
}

TEST(TaskSchedulerWithoutTool, ReportsTheBarePrefix) {
  test::TempEnv env;
  // Names a folder the test never creates, so schtasks cannot be found there. No output exists to
  // quote, and the message ends after its prefix.
  env.set("PATH", (env.root() / "empty").string());
  auto service = NewTaskScheduler();
  auto started = service->Start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "schtasks /Create: ");
  EXPECT_EQ(service->Status().state, "not registered");
}

// The stub's key argument is 2 because --user comes first in each call. The unit folder lies
// inside the temporary root, which keeps the real user's units out of reach.
class SystemdUserTest : public ::testing::Test {
 protected:
  std::filesystem::path unitFile() const { return env_.root() / "units" / (kTask + ".service"); }

  test::TempEnv env_;
  test::StubTool systemctl_{env_, "systemctl", 2};
  std::unique_ptr<Supervisor> service_ = NewSystemdUser(env_.root() / "units");
  std::string agent_ = resolveAgentPath().value().string();
};

TEST_F(SystemdUserTest, StartWritesTheUnitEnablesItAndRestarts) {
  ASSERT_TRUE(service_->Start());
  const std::string unit = kTask + ".service";
  // The reload comes before enable and restart, since systemd has to read the newly written unit
  // file first.
  EXPECT_EQ(systemctl_.calls(),
            (Calls{{"--user", "daemon-reload"}, {"--user", "enable", unit}, {"--user", "restart", unit}}));
  const std::string text = test::readText(unitFile());
  EXPECT_NE(text.find("ExecStart=\"" + agent_ + "\" heartbeat\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WantedBy=default.target"), std::string::npos);

  // Only restart is scripted to fail; daemon-reload and enable still exit with 0, so the error
  // names the third step.
  systemctl_.answer("restart", "Failed to connect to bus: No medium found", 1);
  auto refused = service_->Start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "systemctl --user restart: Failed to connect to bus: No medium found");
}

TEST_F(SystemdUserTest, StopAndUninstallTolerateAnUnknownUnit) {
  // The two commands word a missing unit differently and exit with 5 and 1, yet both must count as
  // success.
  systemctl_.answer("stop", "Failed to stop " + kTask + ".service: Unit " + kTask + ".service not loaded.",
                    5);
  systemctl_.answer("disable", "Failed to disable unit: Unit file " + kTask + ".service does not exist.", 1);
  EXPECT_TRUE(service_->Stop());
  EXPECT_TRUE(service_->Uninstall());

  // A refusal for another reason is passed on, and Uninstall ends at the stop step.
  systemctl_.answer("stop", "Failed to stop: Access denied", 1);
  auto refused = service_->Uninstall();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "systemctl --user stop: Failed to stop: Access denied");
}

TEST_F(SystemdUserTest, UninstallRemovesTheUnitFile) {
  ASSERT_TRUE(service_->Install());
  ASSERT_TRUE(std::filesystem::exists(unitFile()));
  ASSERT_TRUE(service_->Uninstall());
  EXPECT_FALSE(std::filesystem::exists(unitFile()));
}

// The tool exits with 0 in all three answers, so LoadState alone tells whether the unit is
// installed, and SubState whether it runs.
TEST_F(SystemdUserTest, StatusFollowsLoadAndSubState) {
  const std::string unit = "systemd: " + kTask + ".service";
  systemctl_.answer("show", "LoadState=not-found\nSubState=dead\n", 0);
  ServiceStatus status = service_->Status();
  EXPECT_FALSE(status.installed);
  EXPECT_EQ(status.state, "not registered");
  EXPECT_EQ(status.unit, unit);

  systemctl_.answer("show", "LoadState=loaded\nSubState=running\n", 0);
  status = service_->Status();
  EXPECT_TRUE(status.installed);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.state, "running");

  systemctl_.answer("show", "LoadState=loaded\nSubState=dead\n", 0);
  EXPECT_FALSE(service_->Status().running);
}

}  // namespace
}  // namespace veze::supervisor
