// A data directory with the test credentials in the plain keystore and the
// fake engine that trusts them, plus the budget command's fixed texts.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "file_util.h"
#include "temp_env.h"

namespace veze::budget {

inline const std::string kPostureOff =
    "On-device controls\n"
    "------------------\n"
    "  Nudge (cheaper-model tip)     : OFF  (toggle: veze nudge on|off)\n"
    "  Confirm-gate (ask while over) : OFF  (toggle: veze gate on|off)\n"
    "\n"
    "These controls are opt-in and on-device. Tracking never stops and VEZE\n"
    "never closes or kills your session — you can always keep going.\n";
inline const std::string kDashboardLine =
    "\nSet budgets and see live spend at: https://veze.localhost/dashboard/goals\n";
inline const std::string kLocalOutput = kPostureOff + kDashboardLine;

// The two budgets of the engine's list below, as the table shows them.
inline const std::string kTwoBudgetsList =
    R"({"budgets":[{"scope_type":"project","scope_label":"api","metric":"cost_usd","period":"month",)"
    R"("threshold":50,"used":12.345,"pct":24,"action":"nudge"},)"
    R"({"scope_type":"user","scope_label":"","metric":"tokens","period":"week","threshold":100000,)"
    R"("used":1500.6,"pct":1,"action":"gate"}]})";
inline const std::string kTwoBudgetsTable =
    "Your budgets\n"
    "------------\n"
    "  project (api)          month   $12.35 / $50.00 (24%)  action: nudge\n"
    "  user                   week    1501 tok / 100000 tok (1%)  action: gate\n"
    "\n";

class BudgetFixture : public ::testing::Test {
 protected:
  BudgetFixture() { test::provisionTestBundle(env_); }

  std::filesystem::path bundlePath() const { return env_.dataDir() / "bundle.json"; }
  std::filesystem::path prefsPath() const { return env_.dataDir() / "prefs.json"; }

  test::TempEnv env_;
  test::FakeEngine engine_;
};

}  // namespace veze::budget
