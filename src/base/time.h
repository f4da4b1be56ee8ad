#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veze {

// A point in time with the UTC offset of the zone it was taken in. The zero
// value (no time) is written as "0001-01-01T00:00:00Z".
struct Timestamp {
  std::chrono::sys_time<std::chrono::nanoseconds> utc{};
  std::int32_t offsetSeconds = 0;  // east of UTC
  bool zero = true;

  // Zero only when nothing set the instant: a value built as
  // Timestamp{utc, offset} is not mistaken for the zero time.
  bool isZero() const { return zero && utc.time_since_epoch().count() == 0; }
  static Timestamp now();  // local zone offset
  // Straight from the clock: no zone lookup for a time written in UTC.
  static Timestamp nowUtc();
  static Timestamp fromUnixNanos(std::int64_t nanos, std::int32_t offsetSeconds = 0);
  std::int64_t unixMillis() const;
  std::int64_t unixSeconds() const;
};

// RFC 3339 with the fraction trimmed of trailing zeros (none when whole) and
// "Z" for a zero offset, else "+hh:mm".
std::string formatRfc3339Nano(const Timestamp& t);
// RFC 3339 without fraction.
std::string formatRfc3339(const Timestamp& t);
// Accepts both forms and any offset; nullopt when malformed.
std::optional<Timestamp> parseRfc3339(std::string_view text);

}  // namespace veze
