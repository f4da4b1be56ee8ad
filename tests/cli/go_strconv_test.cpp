/*
 * Checks the Go-style parsers, the shortest float formatter and the quoting helpers against exact
 * values and exact error texts. The parsers return either a value or an error, so the tests assert
 * which one they got before they dereference the result or read its message. The table loops
 * stream the input into their assertions, so a failing row names itself. Wording counts as much as
 * values here: a refusal has to quote the input unchanged and name the Go function.
 */
#include "cli/go_strconv.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace veze::cli {
namespace {

TEST(GoStrconvTest, ParsesIntegersWithPrefixesSignsAndSeparators) {
  struct Case {
    const char* text;
    std::int64_t want;
  };
  // The prefix picks the base: 0x10 is 16, 0o17 is 8 + 7 = 15, and a bare leading zero means octal
  // too, so 017 is also 15. An underscore may directly follow a prefix, which is why 0x_1 passes.
  for (const Case& c : {Case{"42", 42}, Case{"+5", 5}, Case{"-0", 0}, Case{"0x10", 16}, Case{"0o17", 15},
                        Case{"017", 15}, Case{"0b101", 5}, Case{"1_000", 1000}, Case{"0x_1", 1},
                        Case{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}}) {
    const auto got = parseGoInt(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(GoStrconvTest, RejectsIntegersWithGoMessages) {
  struct Case {
    const char* text;
    const char* want;
  };
  // In 0_8 the leading zero already selects octal, so the 8 is refused just as in 08. An
  // underscore needs a digit or a base prefix before it and a digit after it. 9223372036854775808
  // is one above the largest int64, although the same digits with a minus sign are accepted.
  for (const Case& c : {
           Case{"abc", R"(strconv.ParseInt: parsing "abc": invalid syntax)"},
           Case{"", R"(strconv.ParseInt: parsing "": invalid syntax)"},
           Case{"1e3", R"(strconv.ParseInt: parsing "1e3": invalid syntax)"},
           Case{"08", R"(strconv.ParseInt: parsing "08": invalid syntax)"},  // octal
           Case{"0_8", R"(strconv.ParseInt: parsing "0_8": invalid syntax)"},
           Case{"_1", R"(strconv.ParseInt: parsing "_1": invalid syntax)"},
           Case{"1_", R"(strconv.ParseInt: parsing "1_": invalid syntax)"},
           Case{"0x", R"(strconv.ParseInt: parsing "0x": invalid syntax)"},
           Case{"9223372036854775808",
                R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
           // Overflow is reported before a later bad character is seen.
           Case{"99999999999999999999x",
                R"(strconv.ParseInt: parsing "99999999999999999999x": value out of range)"},
       }) {
    const auto got = parseGoInt(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(GoStrconvTest, ParsesFloatsLikeGo) {
  struct Case {
    const char* text;
    double want;
  };
  // Hex floats scale by a power of two: 0x1.8p1 is 1.5 * 2 = 3. A value too small for a double,
  // such as 1e-400, becomes 0 without an error, unlike one that is too large.
  for (const Case& c : {Case{"0.5", 0.5}, Case{".5", 0.5}, Case{"5.", 5}, Case{"1.5e+3", 1500},
                        Case{"1_000.5", 1000.5}, Case{"0x1.8p1", 3}, Case{"0x_1p3", 8}, Case{"1e-400", 0},
                        Case{"-Infinity", -std::numeric_limits<double>::infinity()}}) {
    const auto got = parseGoFloat(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // NaN is unequal to itself, so it can't go through the EXPECT_EQ of the table.
  const auto nan = parseGoFloat("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(GoStrconvTest, RejectsFloatsWithGoMessages) {
  // 0x1 fails because a hex float must carry a p exponent, and a signed nan is refused although a
  // signed infinity is fine.
  for (const char* text : {"abc", "", "1e", "0x1", "+nan", "infinit", " 1", "0b101", "1__0", "1_e1"}) {
    const auto got = parseGoFloat(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().message(),
              std::string("strconv.ParseFloat: parsing \"") + text + "\": invalid syntax");
  }
  const auto huge = parseGoFloat("-1e400");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), R"(strconv.ParseFloat: parsing "-1e400": value out of range)");
}

TEST(GoStrconvTest, ParsesBooleansOfGoSpelling) {
  for (const char* text : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(parseGoBool(text), true) << text;
  for (const char* text : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_EQ(parseGoBool(text), false) << text;
  // The spelling tRUE shows that letter case isn't simply ignored.
  for (const char* text : {"", "yes", "tRUE", "on"}) {
    const auto got = parseGoBool(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().message(),
              std::string("strconv.ParseBool: parsing \"") + text + "\": invalid syntax");
  }
}

TEST(GoStrconvTest, FormatsFloatsAsShortestG) {
  struct Case {
    double value;
    const char* want;
  };
  // Exponent form starts at 1e6 and below 1e-4, so 123456 and 0.0001 stay plain. The switch drops
  // no digits: 123456789 keeps all nine.
  for (const Case& c : {Case{0, "0"}, Case{0.5, "0.5"}, Case{-2.25, "-2.25"}, Case{123456, "123456"},
                        Case{1e6, "1e+06"}, Case{123456789, "1.23456789e+08"}, Case{0.0001, "0.0001"},
                        Case{0.00001, "1e-05"}, Case{1e21, "1e+21"}, Case{1.5e-300, "1.5e-300"}}) {
    EXPECT_EQ(formatGoFloat(c.value), c.want) << c.want;
  }
}

TEST(GoStrconvTest, QuotesLikeFmt) {
  EXPECT_EQ(quoteGoRune('x'), "'x'");
  EXPECT_EQ(quoteGoRune('\''), R"('\'')");
  EXPECT_EQ(quoteGoRune(7), R"('\a')");
  EXPECT_EQ(quoteGoRune(200), "'\xC3\x88'");  // the byte taken as U+00C8
  EXPECT_EQ(quoteGoBackquoted("a b"), "`a b`");
  // A backquoted string has no escapes, so text holding a backquote or a control character falls
  // back to double quotes.
  EXPECT_EQ(quoteGoBackquoted("c`d"), R"("c`d")");
  EXPECT_EQ(quoteGoBackquoted("e\x01"), R"("e\x01")");
}

}  // namespace
}  // namespace veze::cli
