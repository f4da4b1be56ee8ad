/*
 * Turns Timestamp values into RFC 3339 text and back, and builds them from the system clock. A
 * Timestamp keeps its instant in UTC with the zone offset beside it, so formatting adds the offset
 * before splitting out calendar fields and parsing subtracts it again. Both public formatters
 * share one routine and differ only in whether the fraction is written. The zero time is too far
 * back for 64-bit nanoseconds, so it is carried as a flag, and the formatter, the Unix getters and
 * the parser treat it as a special case.
 */
#include "base/time.h"

#include <ctime>
#include <limits>
#include <mutex>

#include <fmt/format.h>

namespace veze {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

constexpr std::string_view kZeroText = "0001-01-01T00:00:00Z";
// 0001-01-01T00:00:00Z, the instant of the zero time, in Unix seconds.
constexpr std::int64_t kZeroUnixSeconds = -62135596800;

// The local zone's offset at `when`. std::localtime shares one buffer per
// process, hence the lock; the C library keeps this portable.
std::int32_t localUtcOffsetSeconds(sys_seconds when) {
  static std::mutex mutex;
  const std::time_t time = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  {
    const std::lock_guard lock(mutex);
    const std::tm* converted = std::localtime(&time);
    // A failed conversion falls back to offset 0, so the time is then written as UTC.
    if (converted == nullptr) return 0;
    // Copied while the lock is still held, because the next conversion overwrites the shared
    // buffer.
    local = *converted;
  }
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  const sys_days day{std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
  // The local wall-clock fields are read as if they were UTC, so their distance from the real
  // instant is the offset: 14:00 on the local clock at 12:00 UTC gives 7200.
  const sys_seconds localAsUtc =
      day + std::chrono::hours{local.tm_hour} + std::chrono::minutes{local.tm_min} + seconds{local.tm_sec};
  return static_cast<std::int32_t>((localAsUtc - when).count());
}

std::string format(const Timestamp& t, bool withFraction) {
  // The instant of a zero Timestamp is the 1970 epoch, which must not reach the text.
  if (t.isZero()) return std::string(kZeroText);
  const auto local = t.utc + seconds{t.offsetSeconds};
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: one second
  // before the epoch becomes the previous day at 23:59:59.
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss<nanoseconds> clock{local - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  if (const auto nanos = clock.subseconds().count(); withFraction && nanos != 0) {
    // The nine-digit padding keeps leading zeros significant: 5000 ns becomes "000005000" and,
    // once trimmed, "000005". Since nanos is not zero here, the search finds a digit to stop at.
    std::string fraction = fmt::format("{:09}", nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  if (t.offsetSeconds == 0) {
    out += 'Z';
  } else {
    // The sign is split off first so that both divisions work on a positive number: -12600 gives 3
    // hours and 1800 / 60 = 30 minutes, written "-03:30".
    const int magnitude = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
    out += fmt::format("{}{:02}:{:02}", t.offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                       magnitude % 3600 / 60);
  }
  return out;
}

// Reads `count` decimal digits at text[pos] as a number in [low, high].
std::optional<int> fieldValue(std::string_view text, std::size_t pos, std::size_t count, int low, int high) {
  // Text that is too short counts as malformed, so callers may ask for a field before knowing the
  // total length.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool separatorsAt(std::string_view text, std::initializer_list<std::pair<std::size_t, char>> expected) {
  for (const auto& [pos, c] : expected) {
    if (pos >= text.size() || text[pos] != c) return false;
  }
  return true;
}

// Fractional seconds after "." (any number of digits, nanosecond precision);
// advances pos past them.
std::int64_t fraction(std::string_view text, std::size_t& pos) {
  // A "." without a digit after it leaves pos where it is, and zoneOffset then rejects the
  // remainder.
  if (pos + 1 >= text.size() || text[pos] != '.' || text[pos + 1] < '0' || text[pos + 1] > '9') return 0;
  ++pos;
  std::int64_t nanos = 0;
  int digits = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    // Digits after the ninth are consumed but dropped, so the value is truncated, not rounded.
    if (digits < 9) {
      nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
    }
  }
  // Scales short fractions up to nanoseconds: ".5" reads as 5 and becomes 500000000.
  for (; digits < 9; ++digits) nanos *= 10;
  return nanos;
}

// "Z" or "+hh:mm"/"-hh:mm" making up the rest of the text.
std::optional<std::int32_t> zoneOffset(std::string_view zone) {
  if (zone == "Z") return 0;
  // The exact length check also rejects anything that follows the offset.
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  const auto hours = fieldValue(zone, 1, 2, 0, 23);
  const auto minutes = fieldValue(zone, 4, 2, 0, 59);
  if (!hours || !minutes) return std::nullopt;
  // "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds.
  const std::int32_t offset = (*hours * 60 + *minutes) * 60;
  return zone[0] == '-' ? -offset : offset;
}

}  // namespace

Timestamp Timestamp::now() {
  const auto utc = std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
  return {utc, localUtcOffsetSeconds(std::chrono::floor<seconds>(utc)), false};
}

Timestamp Timestamp::nowUtc() {
  const auto now = std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
  return fromUnixNanos(now.time_since_epoch().count());
}

Timestamp Timestamp::fromUnixNanos(std::int64_t nanos, std::int32_t offsetSeconds) {
  // Clearing the zero flag lets a count of 0 mean 1970 instead of no time.
  return {std::chrono::sys_time<nanoseconds>{nanoseconds{nanos}}, offsetSeconds, false};
}

std::int64_t Timestamp::unixMillis() const {
  if (isZero()) return kZeroUnixSeconds * 1000;
  // Rounds down, so one nanosecond before 1970 is millisecond -1, not 0.
  return std::chrono::floor<std::chrono::milliseconds>(utc).time_since_epoch().count();
}

std::int64_t Timestamp::unixSeconds() const {
  if (isZero()) return kZeroUnixSeconds;
  return std::chrono::floor<seconds>(utc).time_since_epoch().count();
}

std::string formatRfc3339Nano(const Timestamp& t) { return format(t, true); }

std::string formatRfc3339(const Timestamp& t) { return format(t, false); }

std::optional<Timestamp> parseRfc3339(std::string_view text) {
  const auto year = fieldValue(text, 0, 4, 1, 9999);
  const auto month = fieldValue(text, 5, 2, 1, 12);
  const auto hour = fieldValue(text, 11, 2, 0, 23);
  const auto minute = fieldValue(text, 14, 2, 0, 59);
  const auto second = fieldValue(text, 17, 2, 0, 59);
  if (!year || !month || !hour || !minute || !second ||
      !separatorsAt(text, {{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}})) {
    return std::nullopt;
  }
  // The day is read after year and month are known to be valid, because they set its upper limit:
  // 28 for February 2023, 29 for February 2024.
  const std::chrono::year_month_day_last lastDay{std::chrono::year{*year} / *month / std::chrono::last};
  const auto day = fieldValue(text, 8, 2, 1, static_cast<int>(static_cast<unsigned>(lastDay.day())));
  if (!day) return std::nullopt;
  // The seconds field ends at index 18, and reading it proved the text reaches that far, so substr
  // below cannot start past the end.
  std::size_t pos = 19;
  const std::int64_t nanos = fraction(text, pos);
  const auto offset = zoneOffset(text.substr(pos));
  if (!offset) return std::nullopt;

  const sys_days date{std::chrono::year{*year} / *month / *day};
  // Local time minus its offset is UTC: 12:00 at "+02:00" becomes 10:00.
  const std::int64_t unixSeconds =
      (date + std::chrono::hours{*hour} + std::chrono::minutes{*minute} + seconds{*second} - seconds{*offset})
          .time_since_epoch()
          .count();
  // Must come before the range check, which would refuse this instant. The offset given in the
  // text is not kept.
  if (unixSeconds == kZeroUnixSeconds && nanos == 0) return Timestamp{};
  // Nanoseconds since 1970 in 64 bits cover the years 1678 to 2262.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  // The limit stops one second short of the largest whole second, which leaves room to add the
  // nanoseconds without overflow.
  if (unixSeconds < -kLimit || unixSeconds > kLimit) return std::nullopt;
  return Timestamp::fromUnixNanos(unixSeconds * 1'000'000'000 + nanos, *offset);
}

}  // namespace veze
