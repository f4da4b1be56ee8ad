// The budget, nudge and gate commands run as a person runs them: exact
// output, exit status and the preferences file left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "budget_fixture.h"
#include "process_runner.h"

namespace veze::budget {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

using BudgetCliTest = BudgetFixture;

// --local must not contact the engine, so the single recorded request belongs to the plain run. A
// 200 reply that carries an error text counts as having no list, and the command then prints the
// local output and still exits 0.
TEST_F(BudgetCliTest, BudgetPrintsTheListOrTheLocalPosture) {
  engine_.setReply("/budget/list", 200, kTwoBudgetsList);
  auto listed = test::runVeze({"budget"});
  auto local = test::runVeze({"budget", "--local"});

  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out, kTwoBudgetsTable + kPostureOff);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(local.exitCode, 0);
  EXPECT_EQ(local.out, kLocalOutput);
  EXPECT_EQ(engine_.requests().size(), 1u);

  engine_.setReply("/budget/list", 200, R"({"error":"unavailable"})");
  auto refused = test::runVeze({"budget"});
  EXPECT_EQ(refused.exitCode, 0);
  EXPECT_EQ(refused.out, kLocalOutput);
}

TEST_F(BudgetCliTest, SwitchesPrintTheirLineAndRewriteThePreferences) {
  test::writeText(prefsPath(), R"({"session_idle_pause_ms":60000})");

  auto gateOn = test::runVeze({"gate", "on"});
  auto nudgeOn = test::runVeze({"nudge", "on"});
  EXPECT_EQ(gateOn.out,
            "veze: budget confirm-gate ON — you'll be asked to confirm tools while over budget.\n");
  EXPECT_EQ(nudgeOn.out, "veze: budget nudges ON — you'll see a non-blocking tip when you near a budget.\n");
  // Keys are written in a fixed order, nudge before gate, although gate was switched first here.
  // The idle pause set beforehand survives both writes.
  EXPECT_EQ(test::readText(prefsPath()),
            R"({"nudge_opt_in":true,"gate_opt_in":true,"session_idle_pause_ms":60000})");

  auto nudgeOff = test::runVeze({"nudge", "off"});
  EXPECT_EQ(nudgeOff.exitCode, 0);
  // Switching off removes the key instead of storing false.
  EXPECT_EQ(test::readText(prefsPath()), R"({"gate_opt_in":true,"session_idle_pause_ms":60000})");
  EXPECT_EQ(test::runVeze({"gate"}).out, "veze: budget confirm-gate is ON.\n");

  // The argument is case-sensitive. The message reaches standard error twice, before the usage and
  // again as the last line, so both ends are checked and the usage text between them stays free to
  // change. The failed run leaves the file as it was.
  auto shouted = test::runVeze({"nudge", "ON"});
  const std::string message = R"(unknown argument "ON" (use on, off, or status))";
  EXPECT_EQ(shouted.exitCode, 1);
  EXPECT_EQ(shouted.out, "");
  EXPECT_THAT(shouted.err, StartsWith("Error: " + message + "\nUsage:\n"));
  EXPECT_THAT(shouted.err, EndsWith("\n" + message + "\n"));
  EXPECT_EQ(test::readText(prefsPath()), R"({"gate_opt_in":true,"session_idle_pause_ms":60000})");
}

}  // namespace
}  // namespace veze::budget
