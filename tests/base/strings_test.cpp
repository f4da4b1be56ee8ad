/*
 * Checks the string helpers on ASCII, on valid multi-byte UTF-8 and on broken UTF-8. Case folding
 * leaves bytes above 0x7F alone, while quoting, repair and trimming decode runes.
 */
#include "base/strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veze {
namespace {

using ::testing::ElementsAre;

struct Case {
  std::string_view input;
  std::string_view want;
};

TEST(QuoteGo, MatchesStrconvQuote) {
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},  // printable runes stay raw
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                                  // an encoded U+FFFD is valid
      {"\xC2\x85|\xC2\xA0|\xC2\xAD", R"("\u0085|\u00a0|\u00ad")"},
      {"\xE2\x80\xA8\xE2\x80\x8B\xEF\xBB\xBF", R"("\u2028\u200b\ufeff")"},
      {"\xF3\xB0\x80\x80", R"("\U000f0000")"},
      {"a\xFF", R"("a\xff")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate is invalid byte by byte
      {"\xE2\x82", R"("\xe2\x82")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteGo(c.input), c.want) << c.want;
}

TEST(SanitizeUtf8, ReplacesEachInvalidByte) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string_view input;
    std::string want;
  } cases[] = {
      {"ascii \xC3\xA9 \xF0\x9F\x98\x80", "ascii \xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"a\xE2\x82"
       "b",
       "a" + r + r + "b"},                  // truncated sequence
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r + r + r},          // cut at the end
      {"\x80x", r + "x"},                   // stray continuation
  };
  // The label goes through quoteGo so that invalid bytes show up as readable escapes in a failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(sanitizeUtf8(c.input), c.want) << quoteGo(c.input);
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimSpace(" \t a b \r\n"), "a b");
  // The ends are U+00A0 and U+3000, so trimming has to decode runes. The invalid byte on the next
  // line is not white space and stays.
  EXPECT_EQ(trimSpace("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(trimSpace(" \xFF "), "\xFF");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(trimSpace(""), "");
}

TEST(SplitString, KeepsEmptyFields) {
  EXPECT_THAT(splitString("a,b,,c", ','), ElementsAre("a", "b", "", "c"));
  EXPECT_THAT(splitString("a,", ','), ElementsAre("a", ""));
  // n separators give n + 1 fields, so empty text gives one empty field, not an empty list.
  EXPECT_THAT(splitString("", ','), ElementsAre(""));
}

TEST(AsciiCase, IgnoresOnlyAsciiLetterCase) {
  EXPECT_EQ(toLowerAscii("MiXeD-\xC3\x89"), "mixed-\xC3\x89");
  EXPECT_TRUE(equalsIgnoreCaseAscii("Session_ID", "session_id"));
  EXPECT_FALSE(equalsIgnoreCaseAscii("session", "sessions"));
  // These are É and é. They differ just by case, but their bytes are compared as they stand.
  EXPECT_FALSE(equalsIgnoreCaseAscii("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(startsWith("veze emit", "veze"));
}

}  // namespace
}  // namespace veze
