// The engine's budget list: decoding its answer and laying it out as the
// table the budget command prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veze::budget {

// One budget with its period-to-date spend.
struct BudgetListItem {
  std::string scopeType;   // user, project, organization, team, as the engine names it
  std::string scopeLabel;  // may be empty
  std::string metric;      // "cost_usd" for money; anything else counts tokens
  std::string period;
  double threshold = 0;
  double used = 0;
  std::int64_t pct = 0;  // used as a percentage of threshold, from the engine
  std::string action;
};

struct BudgetListResponse {
  std::vector<BudgetListItem> budgets;
  std::string error;  // set by the engine instead of a list
};

// Decodes the answer as a lenient struct decoder would; nullopt when the
// body is not JSON or any value has the wrong type.
std::optional<BudgetListResponse> decodeBudgetList(std::string_view body);

// "Your budgets", its underline, one line per budget (or the "none yet"
// line pointing at `dashboardUrl`) and an empty line.
std::string formatBudgetTable(const std::vector<BudgetListItem>& budgets, std::string_view dashboardUrl);

}  // namespace veze::budget
