/*
 * Checks the formatting and strict parsing of RFC 3339 times. A Timestamp holds a UTC instant and
 * an offset in seconds; the offset changes how the time is written, not which instant it is. A
 * separate zero state stands for Go's zero time in year 1.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace veze {
namespace {

constexpr std::int64_t kNanos = 1'000'000'000;

TEST(Rfc3339, FormatsFractionAndOffsetLikeGo) {
  const std::int64_t base = 1740816902 * kNanos;  // 2025-03-01T08:15:02Z
  // An offset of -05:30 turns 08:15:02 into 02:45:02. Trailing zeros of the fraction are dropped,
  // so 123456000 ns prints as .123456. One nanosecond before the epoch must round down to 23:59:59
  // of the day before, not towards zero into 1970.
  const struct {
    Timestamp time;
    std::string_view nano;
    std::string_view whole;
  } cases[] = {
      {Timestamp::fromUnixNanos(base + 123456000, 3600), "2025-03-01T09:15:02.123456+01:00",
       "2025-03-01T09:15:02+01:00"},
      {Timestamp::fromUnixNanos(base), "2025-03-01T08:15:02Z", "2025-03-01T08:15:02Z"},
      {Timestamp::fromUnixNanos(base + 1, -(5 * 3600 + 30 * 60)), "2025-03-01T02:45:02.000000001-05:30",
       "2025-03-01T02:45:02-05:30"},
      {Timestamp::fromUnixNanos(-1), "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59Z"},
      {Timestamp{}, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatRfc3339Nano(c.time), c.nano);
    EXPECT_EQ(formatRfc3339(c.time), c.whole);
  }
}

TEST(Rfc3339, ParseKeepsOffsetAndRoundTrips) {
  // "-00:30" has a zero hour, so the sign must be kept apart from the hour or it would be lost.
  for (const std::string_view text : {"2025-03-01T09:15:02.123456+01:00", "2024-02-29T23:59:59Z",
                                      "1999-12-31T23:59:59.999999999-08:00", "2025-03-01T09:15:02-00:30"}) {
    const auto parsed = parseRfc3339(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(formatRfc3339Nano(*parsed), text);
  }
  const auto t = parseRfc3339("1999-12-31T23:59:59.5-08:00").value();
  EXPECT_EQ(t.offsetSeconds, -8 * 3600);
  // 23:59:59 at -08:00 is 07:59:59 UTC on 2000-01-01: 946684800 + 28799 = 946713599.
  EXPECT_EQ(t.unixSeconds(), 946713599);
  EXPECT_EQ(t.unixMillis(), 946713599500);
  // Digits past nanoseconds are dropped.
  EXPECT_EQ(formatRfc3339Nano(parseRfc3339("2025-03-01T09:15:02.1234567891Z").value()),
            "2025-03-01T09:15:02.123456789Z");
  // "+00:00" is the same instant, written back with "Z".
  EXPECT_EQ(formatRfc3339Nano(parseRfc3339("2025-03-01T09:15:02+00:00").value()), "2025-03-01T09:15:02Z");
}

TEST(Rfc3339, ZeroTimeRoundTrips) {
  const auto zero = parseRfc3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->isZero());
  EXPECT_EQ(formatRfc3339Nano(*zero), "0001-01-01T00:00:00Z");
  // Year 1 is far outside the roughly 292 years either side of 1970 that an int64 of nanoseconds
  // can span, so fromUnixNanos cannot produce this instant.
  EXPECT_EQ(zero->unixSeconds(), -62135596800);
  EXPECT_FALSE(Timestamp::fromUnixNanos(0).isZero());
  // An instant set without clearing the flag is still a real time.
  EXPECT_FALSE((Timestamp{Timestamp::fromUnixNanos(kNanos).utc, 3600}).isZero());
}

TEST(Rfc3339, RejectsMalformedText) {
  // T and Z must be upper case, the offset needs its colon and an hour below 24, and a decimal
  // point needs a digit after it. February 29 fails because 2025 is no leap year. Second 60 and
  // year 0000 are refused, and "+025" shows that a sign may not stand in for a year digit.
  for (const std::string_view bad : {
           "",
           "2025-03-01",
           "2025-03-01T09:15:02",
           "2025-03-01 09:15:02Z",
           "2025-03-01t09:15:02Z",
           "2025-03-01T09:15:02z",
           "2025-03-01T09:15:02+0100",
           "2025-03-01T09:15:02+24:00",
           "2025-03-01T09:15:02.Z",
           "2025-03-01T09:15:02Zjunk",
           "2025-02-29T00:00:00Z",
           "2025-13-01T00:00:00Z",
           "2025-03-01T24:00:00Z",
           "2025-03-01T09:60:00Z",
           "2025-03-01T09:15:60Z",
           "0000-03-01T09:15:02Z",
           "+025-03-01T09:15:02Z",
       }) {
    EXPECT_FALSE(parseRfc3339(bad).has_value()) << bad;
  }
}

TEST(Timestamp, NowIsCurrentAndParsesBack) {
  const Timestamp now = Timestamp::now();
  EXPECT_FALSE(now.isZero());
  EXPECT_GT(now.unixSeconds(), 1'700'000'000);
  const auto parsed = parseRfc3339(formatRfc3339Nano(now));
  ASSERT_TRUE(parsed.has_value());
  // Equality holds as long as now() is no finer than a nanosecond, since the text carries at most
  // nine fraction digits.
  EXPECT_EQ(parsed->utc, now.utc);
  EXPECT_EQ(parsed->offsetSeconds, now.offsetSeconds);
}

}  // namespace
}  // namespace veze
