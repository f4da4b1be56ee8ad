/*
 * Decodes the engine's JSON answer into budget items and lays them out as fixed-width text.
 * Decoding is all or nothing: one bad element discards the whole list. An error sent by the engine
 * is passed on as data, so the caller must look at it before using the budgets.
 */
#include "budget/budget_list.h"

#include <cstdio>

#include <fmt/format.h>

#include "base/json_read.h"

namespace veze::budget {
namespace {

constexpr std::string_view kMoneyMetric = "cost_usd";
constexpr std::size_t kLabelWidth = 22;
constexpr std::size_t kPeriodWidth = 6;

bool decodeItem(const nlohmann::json& element, BudgetListItem& item) {
  json::FieldReader reader(element, "budgetListItem");
  reader.string("scope_type", item.scopeType);
  reader.string("scope_label", item.scopeLabel);
  reader.string("metric", item.metric);
  reader.string("period", item.period);
  reader.float64("threshold", item.threshold);
  reader.float64("used", item.used);
  reader.int64("pct", item.pct);
  reader.string("action", item.action);
  // The reader is asked once, after the last field, whether any of the reads failed.
  return !reader.error();
}

// Pads `text` with blanks to `width` code points, the way Go's %-Ns counts.
std::string padRight(std::string_view text, std::size_t width) {
  std::size_t codePoints = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, so a two-byte "é" adds one column
  // instead of two.
  for (unsigned char c : text) codePoints += (c & 0xC0) != 0x80;
  std::string padded(text);
  // Text wider than the column is kept whole and pushes the rest of the line to the right.
  if (codePoints < width) padded.append(width - codePoints, ' ');
  return padded;
}

// C's printf rounds exact halves to even, as Go's strconv does.
std::string formatFixed(const char* format, double value) {
  // The first call only measures. The buffer gets one extra byte for the terminator, which the
  // final resize removes: 12.5 as "$%.2f" needs 6 characters, so 7 bytes are written to.
  const int size = std::snprintf(nullptr, 0, format, value);
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

std::string formatAmount(const BudgetListItem& item, double amount) {
  // An amount of 12.5 reads "$12.50" as money, while 1234 of another metric reads "1234 tok".
  return item.metric == kMoneyMetric ? formatFixed("$%.2f", amount) : formatFixed("%.0f tok", amount);
}

std::string label(const BudgetListItem& item) {
  if (item.scopeLabel.empty()) return item.scopeType;
  return fmt::format("{} ({})", item.scopeType, item.scopeLabel);
}

}  // namespace

std::optional<BudgetListResponse> decodeBudgetList(std::string_view body) {
  auto document = json::parse(body);
  if (!document) return std::nullopt;
  json::FieldReader reader(*document, "budgetListResponse");
  BudgetListResponse response;
  reader.string("error", response.error);
  // If the reader finds no such field, the list stays empty, which is not a failure.
  if (const nlohmann::json* budgets = reader.find("budgets")) {
    if (!budgets->is_array()) return std::nullopt;
    for (const auto& element : *budgets) {
      // The item is appended first and filled in place; a half-filled one cannot escape, because
      // the response is dropped on failure.
      if (!decodeItem(element, response.budgets.emplace_back())) return std::nullopt;
    }
  }
  if (reader.error()) return std::nullopt;
  return response;
}

std::string formatBudgetTable(const std::vector<BudgetListItem>& budgets, std::string_view dashboardUrl) {
  std::string table = "Your budgets\n------------\n";
  for (const BudgetListItem& item : budgets) {
    table += fmt::format("  {} {}  {} / {} ({}%)  action: {}\n", padRight(label(item), kLabelWidth),
                         padRight(item.period, kPeriodWidth), formatAmount(item, item.used),
                         formatAmount(item, item.threshold), item.pct, item.action);
  }
  if (budgets.empty()) table += fmt::format("  (none yet — set one at {})\n", dashboardUrl);
  table += '\n';
  return table;
}

}  // namespace veze::budget
