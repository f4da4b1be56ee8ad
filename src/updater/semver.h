// Version numbers compared by their core (major.minor.patch) only, so that
// a pre-release or build suffix never decides an update.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace veze::updater {

struct SemverCore {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  auto operator<=>(const SemverCore&) const = default;
};

// Trims, drops one leading "v", cuts at the first "-" or "+", then wants
// exactly three non-negative decimal integers that fit 64 bits.
std::optional<SemverCore> parseSemverCore(std::string_view text);

// Both false when either side is not a version: an unparsable version
// never triggers anything.
bool semverLess(std::string_view a, std::string_view b);
bool semverEqual(std::string_view a, std::string_view b);

// -1, 0 or 1; nullopt when either side is not a version.
std::optional<int> compareSemver(std::string_view a, std::string_view b);

}  // namespace veze::updater
