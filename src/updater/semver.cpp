/*
 * Reads version strings down to three integers and compares those. Both comparison predicates go
 * through compareSemver, so they share its parsing and its empty result for text that is not a
 * version.
 */
#include "updater/semver.h"

#include <charconv>

#include "base/strings.h"

namespace veze::updater {
namespace {

std::optional<std::int64_t> parseComponent(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars would accept a leading minus sign, so anything but digits is turned away first;
  // what it can still report is a value beyond 64 bits.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SemverCore> parseSemverCore(std::string_view text) {
  text = trimSpace(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  // Cut before splitting, because a suffix may hold dots of its own: "v1.2.3-rc.1" becomes "1.2.3"
  // and gives three parts, not four.
  text = text.substr(0, text.find_first_of("-+"));
  const auto parts = splitString(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto major = parseComponent(parts[0]);
  auto minor = parseComponent(parts[1]);
  auto patch = parseComponent(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return SemverCore{.major = *major, .minor = *minor, .patch = *patch};
}

std::optional<int> compareSemver(std::string_view a, std::string_view b) {
  auto left = parseSemverCore(a);
  auto right = parseSemverCore(b);
  if (!left || !right) return std::nullopt;
  if (*left < *right) return -1;
  return *left == *right ? 0 : 1;
}

// An empty optional equals no number, so an unparsable side gives false here and in semverEqual.
bool semverLess(std::string_view a, std::string_view b) { return compareSemver(a, b) == -1; }

bool semverEqual(std::string_view a, std::string_view b) { return compareSemver(a, b) == 0; }

}  // namespace veze::updater
