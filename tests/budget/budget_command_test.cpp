/*
 * Runs the budget command in-process against the fixture's fake engine and compares the whole text
 * it writes. A case first arranges the engine's reply or the files in the data directory, then
 * runs the command, then looks at the output and, where it matters, at the requests the engine
 * recorded. The expected texts come from the fixture and are shared with the command-line tests,
 * so a change of wording there affects both.
 */
#include "budget/budget_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "budget_fixture.h"
#include "config/deployment.h"
#include "state/session_state.h"

namespace veze::budget {
namespace {

class BudgetCommandTest : public BudgetFixture {
 protected:
  std::string budget(bool local) {
    std::ostringstream out;
    runBudget(local, out);
    return out.str();
  }
};

TEST_F(BudgetCommandTest, PrintsTheEnginesListThenThePosture) {
  engine_.setReply("/budget/list", 200, kTwoBudgetsList);

  EXPECT_EQ(budget(false), kTwoBudgetsTable + kPostureOff);

  const auto requests = engine_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].accepted);
  EXPECT_EQ(requests[0].path, "/budget/list");
  EXPECT_EQ(requests[0].body, "{}");
  // This case saves no session, and the session header then carries the fixed text budget-list.
  EXPECT_EQ(requests[0].headers.at("x-veze-session"), "budget-list");
}

TEST_F(BudgetCommandTest, SignsForTheActiveSession) {
  state::SessionState record;
  record.sessionId = "3f1c9a2e-5b7d-4c1a-9e8f-0a1b2c3d4e5f";
  // The session has to be saved before the run, because the command takes the header value from
  // the stored state. No reply is arranged, and the engine's default answer shows up as an empty
  // list.
  ASSERT_TRUE(state::SaveSession(record));

  EXPECT_EQ(
      budget(false),
      "Your budgets\n------------\n  (none yet — set one at https://veze.localhost/dashboard/goals)\n\n" +
          kPostureOff);
  ASSERT_EQ(engine_.requests().size(), 1u);
  EXPECT_EQ(engine_.requests()[0].headers.at("x-veze-session"), record.sessionId);
}

TEST_F(BudgetCommandTest, LocalAsksNobody) {
  EXPECT_EQ(budget(true), kLocalOutput);
  EXPECT_TRUE(engine_.requests().empty());
}

TEST_F(BudgetCommandTest, AnyProblemWithTheListGivesTheLocalOutputQuietly) {
  // The failure is set on all three hosts so that none of them can answer in place of another.
  const auto failEverywhere = [this](devengine::Failure failure) {
    engine_.failOn(std::string(config::kEngineHost), "", failure);
    engine_.failOn(std::string(config::kApexHost), "", failure);
    engine_.failOn(std::string(config::kApiHost), "", failure);
  };
  const struct {
    std::string name;
    std::function<void()> arrange;
  } cases[] = {
      {"error reported",
       [&] { engine_.setReply("/budget/list", 200, R"({"budgets":[],"error":"no-user"})"); }},
      {"not exactly 200", [&] { engine_.setReply("/budget/list", 201, kTwoBudgetsList); }},
      {"refused", [&] { engine_.setReply("/budget/list", 400, R"({"error":"bad"})"); }},
      {"not JSON", [&] { engine_.setReply("/budget/list", 200, "ok"); }},
      {"wrong types", [&] { engine_.setReply("/budget/list", 200, R"({"budgets":[{"pct":"24"}]})"); }},
      {"HTML everywhere", [&] { failEverywhere(devengine::Failure::Html(200)); }},
      {"5xx everywhere", [&] { failEverywhere(devengine::Failure::Status(502, "bad gateway")); }},
      {"unreachable", [&] { failEverywhere(devengine::Failure::Refuse()); }},
      {"no credentials", [&] { std::filesystem::remove(bundlePath()); }},
  };
  for (const auto& c : cases) {
    // Each round starts with failures cleared and a good list in place, so only what arrange()
    // changes can cause the fallback. The deleted bundle is not put back here, which is why "no
    // credentials" has to stay the last case.
    engine_.server().clearFailures();
    engine_.setReply("/budget/list", 200, kTwoBudgetsList);
    c.arrange();
    EXPECT_EQ(budget(false), kLocalOutput) << c.name;
  }
}

TEST_F(BudgetCommandTest, PostureFollowsThePreferences) {
  test::writeText(prefsPath(), R"({"gate_opt_in":true})");
  std::ostringstream out;
  printPosture(out);
  // A missing key reads as off, so the nudge line says OFF although the file mentions only the
  // gate.
  EXPECT_THAT(out.str(),
              ::testing::HasSubstr("  Nudge (cheaper-model tip)     : OFF  (toggle: veze nudge on|off)\n"
                                   "  Confirm-gate (ask while over) : ON  (toggle: veze gate on|off)\n"));
}

}  // namespace
}  // namespace veze::budget
