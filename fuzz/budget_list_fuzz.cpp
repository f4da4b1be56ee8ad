// libFuzzer target for the engine's budget list: any reply body must decode
// or be rejected without crashing or throwing, and a decoded list always
// lays out as a whole table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "budget/budget_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto list =
      veze::budget::decodeBudgetList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;
  const std::string table = veze::budget::formatBudgetTable(list->budgets, "https://dashboard/goals");
  if (!table.starts_with("Your budgets\n------------\n") || !table.ends_with("\n\n")) __builtin_trap();
  return 0;
}
