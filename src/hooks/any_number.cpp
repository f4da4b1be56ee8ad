/*
 * Reads a JSON value as an integer or a double, taking strings through one whole-text parser and
 * numbers through range-checked conversion. What does not fit comes back as nullopt rather than as
 * a clipped or partial figure.
 */
#include "hooks/any_number.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/strings.h"

namespace veze::hooks {
namespace {

// Accepts an optional leading '+' as a decimal parser of signed text does.
std::string_view withoutPlus(std::string_view text) {
  // from_chars rejects a leading plus, so it is removed here. "+-5" and a lone "+" are left as
  // they are and fail in the parse.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

template <typename T>
std::optional<T> parseWhole(std::string_view text) {
  text = withoutPlus(trimSpace(text));
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> intFromAny(const nlohmann::json& value) {
  if (value.is_string()) return parseWhole<std::int64_t>(value.get_ref<const std::string&>());
  // The library counts unsigned values as integers too, hence the second test; they need the upper
  // bound check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) {
    // NaN fails both comparisons and is turned away with the rest. The upper bound is exclusive
    // because 2^63 is exact as a double while INT64_MAX is not.
    double truncated = std::trunc(value.get<double>());
    // Outside the int64 range the conversion has no meaningful value.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
  }
  return std::nullopt;
}

std::optional<double> floatFromAny(const nlohmann::json& value) {
  if (value.is_string()) return parseWhole<double>(value.get_ref<const std::string&>());
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

}  // namespace veze::hooks
