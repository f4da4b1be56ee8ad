/*
 * Checks the two halves of the budget list without an engine or files: one turns a JSON body into
 * items or a failure, the other turns items and a dashboard address into the printed table.
 * Decoding forgives missing, null and unknown keys but rejects the whole body for one value of the
 * wrong type. Formatting takes the items as they are and only rounds and pads them.
 */
#include "budget/budget_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veze::budget {
namespace {

constexpr std::string_view kDashboard = "https://veze.localhost/dashboard/goals";

TEST(DecodeBudgetListTest, ReadsEveryFieldOfEachBudgetInOrder) {
  auto list = decodeBudgetList(
      R"({"budgets":[{"scope_type":"project","scope_label":"api","metric":"cost_usd","period":"month",)"
      R"("threshold":50,"used":12.345,"pct":24,"action":"nudge"},{"scope_type":"user"}]})");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->budgets.size(), 2u);
  const BudgetListItem& first = list->budgets[0];
  EXPECT_EQ(first.scopeType, "project");
  EXPECT_EQ(first.scopeLabel, "api");
  EXPECT_EQ(first.metric, "cost_usd");
  EXPECT_EQ(first.period, "month");
  EXPECT_EQ(first.threshold, 50);
  EXPECT_EQ(first.used, 12.345);
  EXPECT_EQ(first.pct, 24);
  EXPECT_EQ(first.action, "nudge");
  EXPECT_EQ(list->budgets[1].scopeType, "user");
  EXPECT_EQ(list->error, "");
}

TEST(DecodeBudgetListTest, DecodesLikeALenientStructDecoder) {
  // Null counts as absent, whether it is the whole body, a key's value or a list element, and a
  // null element still adds a budget. Keys match in any letter case. pct must be written as an
  // integer, so 24.5 fails and so does 1e2, although that equals 100. 1e400 fails because it
  // exceeds the range of a double.
  const struct {
    std::string body;
    bool decodes;
    std::size_t budgets = 0;
    std::string error = "";
  } cases[] = {
      {R"({"budgets":[]})", true},
      {"{}", true},
      {"null", true},
      {R"({"budgets":null,"error":null})", true},
      {R"({"BUDGETS":[{"Scope_Type":"user"}],"extra":{"x":[1]}})", true, 1},
      {R"({"budgets":[null,{}]})", true, 2},
      {R"({"error":"no-budgets-yet"})", true, 0, "no-budgets-yet"},
      {"", false},
      {"<!DOCTYPE html><html></html>", false},
      {R"({"budgets":[]} trailing)", false},
      {"[]", false},
      {R"({"budgets":{}})", false},
      {R"({"budgets":["x"]})", false},
      {R"({"budgets":[{"pct":24.5}]})", false},
      {R"({"budgets":[{"pct":1e2}]})", false},
      {R"({"budgets":[{"used":"12"}]})", false},
      {R"({"budgets":[{"threshold":1e400}]})", false},
      {R"({"budgets":[{"action":true}]})", false},
      {R"({"error":5})", false},
  };
  for (const auto& c : cases) {
    auto list = decodeBudgetList(c.body);
    // This has to stop the test on a mismatch, since the lines below read the decoded list. Rows
    // that must not decode are skipped after it, so their default count and error are never
    // compared.
    ASSERT_EQ(list.has_value(), c.decodes) << c.body;
    if (!list) continue;
    EXPECT_EQ(list->budgets.size(), c.budgets) << c.body;
    EXPECT_EQ(list->error, c.error) << c.body;
  }
}

BudgetListItem item(std::string scopeType, std::string scopeLabel, std::string metric, std::string period,
                    double threshold, double used, std::int64_t pct, std::string action) {
  return {.scopeType = std::move(scopeType),
          .scopeLabel = std::move(scopeLabel),
          .metric = std::move(metric),
          .period = std::move(period),
          .threshold = threshold,
          .used = used,
          .pct = pct,
          .action = std::move(action)};
}

// Exact halves round to the even digit: 0.125 prints as $0.12, 2.5 tokens as 2 and 0.5 as 0. Only
// the lower-case cost_usd is money, so COST_USD is shown in tokens. The name is padded to 22
// characters, not bytes, which keeps the row with "é" aligned, and a longer name pushes the rest
// to the right instead of being cut.
TEST(FormatBudgetTableTest, LaysOutMoneyAndTokenBudgets) {
  const std::vector<BudgetListItem> budgets = {
      item("project", "api", "cost_usd", "month", 50, 12.345, 24, "nudge"),
      item("user", "", "tokens", "week", 100000, 1500.6, 1, "gate"),
      item("organization", "platform-infrastructure", "cost_usd", "quarterly", 0.125, 2.5, 2000, "notify"),
      item("team", "équipe", "COST_USD", "day", 2.5, 0.5, 20, ""),
  };
  EXPECT_EQ(formatBudgetTable(budgets, kDashboard),
            "Your budgets\n"
            "------------\n"
            "  project (api)          month   $12.35 / $50.00 (24%)  action: nudge\n"
            "  user                   week    1501 tok / 100000 tok (1%)  action: gate\n"
            "  organization (platform-infrastructure) quarterly  $2.50 / $0.12 (2000%)  action: notify\n"
            "  team (équipe)          day     0 tok / 2 tok (20%)  action: \n"
            "\n");
}

// The dashboard address appears only when there are no rows to show.
TEST(FormatBudgetTableTest, AnEmptyListPointsToTheDashboard) {
  EXPECT_EQ(formatBudgetTable({}, kDashboard),
            "Your budgets\n"
            "------------\n"
            "  (none yet — set one at https://veze.localhost/dashboard/goals)\n"
            "\n");
}

}  // namespace
}  // namespace veze::budget
