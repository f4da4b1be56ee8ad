#include "pii/scrub.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace veze::pii {

void PrintTo(const ScrubCounts& c, std::ostream* os) {
  *os << "{emails " << c.emails << ", tokens " << c.tokens << ", creditCards " << c.creditCards << ", ssns "
      << c.ssns << ", privateKeys " << c.privateKeys << "}";
}

namespace {

struct ScrubCase {
  const char* name;
  std::string input;
  std::string expected;
  ScrubCounts counts;
};

void PrintTo(const ScrubCase& c, std::ostream* os) { *os << c.name; }

ScrubCounts emails(std::int64_t n) { return {.emails = n}; }
ScrubCounts tokens(std::int64_t n) { return {.tokens = n}; }
ScrubCounts cards(std::int64_t n) { return {.creditCards = n}; }
ScrubCounts ssns(std::int64_t n) { return {.ssns = n}; }
ScrubCounts keys(std::int64_t n) { return {.privateKeys = n}; }

const std::string kKeyBlock =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIEowIBAAKCAQEA7bq3\n"
    "owner: ops@example.com\n"
    "\xff\xfe\x80 binary\n"
    "-----END RSA PRIVATE KEY-----";

const ScrubCase kCases[] = {
    {"Empty", "", "", {}},
    {"NoMatchIsUnchanged",
     "fix the bug in /home/user/projects/veze/src/pii/scrub.cpp:42\n"
     "if (x == 0) { return nullptr; } // see issue 1234 from 2024-05-01",
     "fix the bug in /home/user/projects/veze/src/pii/scrub.cpp:42\n"
     "if (x == 0) { return nullptr; } // see issue 1234 from 2024-05-01",
     {}},

    {"KeyBlockSpanningLinesIsOneMarker", "before\n" + kKeyBlock + "\nafter", "before\n[PRIVKEY]\nafter",
     keys(1)},
    {"TwoKeyBlocksStaySeparate", kKeyBlock + " middle " + kKeyBlock, "[PRIVKEY] middle [PRIVKEY]", keys(2)},
    {"KeyLabelsMatchIndependently", "-----BEGIN PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----",
     "[PRIVKEY]", keys(1)},
    {"BeginWithoutEndLeavesBodyToLaterSteps", "-----BEGIN EC PRIVATE KEY-----\nmail ops@example.com\n",
     "-----BEGIN EC PRIVATE KEY-----\nmail [EMAIL]\n", emails(1)},

    {"SameEmailTwiceCountsTwice", "to a.b+c@mail.example.org, cc a.b+c@mail.example.org",
     "to [EMAIL], cc [EMAIL]", emails(2)},

    {"SsnWithHyphens", "ssn 123-45-6789.", "ssn [SSN].", ssns(1)},
    {"SsnWithoutHyphensStays", "ssn 123456789", "ssn 123456789", {}},
    {"SsnInsideLongerNumberStays", "id 9123-45-67890", "id 9123-45-67890", {}},

    {"CardPlain", "card 4111111111111111 ok", "card [CC] ok", cards(1)},
    {"CardSpaced", "card 4111 1111 1111 1111 ok", "card [CC] ok", cards(1)},
    {"CardHyphenated", "card 4111-1111-1111-1111.", "card [CC].", cards(1)},
    {"CardFailingLuhnStays", "card 4111111111111112", "card 4111111111111112", {}},
    {"LuhnValidTwelveDigitsStay", "ref 123456789015", "ref 123456789015", {}},
    {"TwentyDigitsStay", "ref 41111111111111110000", "ref 41111111111111110000", {}},

    {"StripeKey", "use sk_live_abcdefghijklmnop123 now", "use [TOKEN] now", tokens(1)},
    {"AwsKeyAnyCase", "AKIAIOSFODNN7EXAMPLE akiaiosfodnn7example", "[TOKEN] [TOKEN]", tokens(2)},
    // No boundary is needed after a match, but the next one still needs one before it.
    {"AwsKeyTakesExactlySixteen", "AKIAIOSFODNN7EXAMPLEAKIAIOSFODNN7EXAMPLE", "[TOKEN]AKIAIOSFODNN7EXAMPLE",
     tokens(1)},
    {"SlackToken", "xoxb-1234567890-abcdef", "[TOKEN]", tokens(1)},
    {"GithubTokens", "ghp_abcdefghijklmnopqrstuvwxyz0123 ghs_abcdefghijklmnopqrstuvwxyz0123",
     "[TOKEN] [TOKEN]", tokens(2)},
    {"Jwt",
     "Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4ifQ."
     "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c",
     "Bearer [TOKEN]", tokens(1)},
    {"KnownFormatInsideKeywordValueCountsOnce", "api_key=sk_test_abcdefghijklmnop123", "api_key=[TOKEN]",
     tokens(1)},

    {"KeywordSingleQuoted", "Password: 'abcDEF123456' next", "Password:[TOKEN] next", tokens(1)},
    {"KeywordDoubleQuoted", "Password : \"abcDEF123456\"", "Password :[TOKEN]", tokens(1)},
    {"KeywordKeepsFirstSeparatorOnly", "token = abcdef=ghijkl/mn", "token =[TOKEN]", tokens(1)},
    {"KeywordAnyCase", "PASSWD=abcDEF123456", "PASSWD=[TOKEN]", tokens(1)},
    {"KnownPrefixAnyCase", "SK_LIVE_ABCDEFGHIJKLMNOP123 Ghs_abcdefghijklmnopqrstuvwxyz0123",
     "[TOKEN] [TOKEN]", tokens(2)},
    {"KeywordElevenCharValueStays", "Password: 'abcDEF12345'", "Password: 'abcDEF12345'", {}},

    {"LowEntropyRunStays", "x abababababababababababababab", "x abababababababababababababab", {}},
    {"EntropyJustBelowFourStays", "0123456789abcde0123456789abcde", "0123456789abcde0123456789abcde", {}},
    {"EntropyOfFourIsReplaced", "0123456789abcdef0123456789abcdef", "[TOKEN]", tokens(1)},
    {"DistinctRunIsReplaced", "id abcdefghijklmnopqrstuvwx.", "id [TOKEN].", tokens(1)},
    {"RunEndsAtLastWordCharacter", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY==", "[TOKEN]==", tokens(1)},
    {"TwentyThreeCharRunStays", "abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvw", {}},
    {"RunStartsAtFirstWordCharacter", "--/abcdefghijklmnopqrstuvwx", "--/[TOKEN]", tokens(1)},
    {"SpanBetweenBoundariesIsMeasured", "=abcdefghijklmnopqrstuvw=", "=abcdefghijklmnopqrstuvw=", {}},
    {"LongPathStays", "cd /home/dev/projects/acme-api/src", "cd /home/dev/projects/acme-api/src", {}},
    {"SecondRunIsReplaced", "/home/dev/projects/acme-api x9Kq2LmZ7vR4tY8wB3nD6hJ1",
     "/home/dev/projects/acme-api [TOKEN]", tokens(1)},

    {"InvalidUtf8PassesThrough", "caf\xe9 \xff\xfe\x80 done", "caf\xe9 \xff\xfe\x80 done", {}},
    {"HighBytesAreNotWordCharacters",
     "\xe9"
     "abcdefghijklmnopqrstuvwx\xff"
     "a@b.io\x80",
     "\xe9[TOKEN]\xff[EMAIL]\x80",
     {.emails = 1, .tokens = 1}},
    // As digits alone "123456789 1001" would pass the card check.
    {"SsnNeverReachesCardCheck", "123-45-6789 1001", "[SSN] 1001", ssns(1)},
};

class ScrubTableTest : public testing::TestWithParam<ScrubCase> {};

TEST_P(ScrubTableTest, ReplacesAndCounts) {
  const ScrubCase& c = GetParam();
  const ScrubResult result = Scrub(c.input);
  EXPECT_EQ(result.text, c.expected);
  EXPECT_EQ(result.counts, c.counts);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrubTableTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScrubCase>& info) { return info.param.name; });

TEST(ScrubTest, TrailingSeparatorStaysOutsideCard) {
  // Lazy separators: the space after the last group is not part of the match.
  EXPECT_EQ(Scrub("4111 1111 1111 1111 x").text, "[CC] x");
}

TEST(LuhnTest, ChecksDigitStrings) {
  EXPECT_TRUE(luhn("79927398713"));
  EXPECT_TRUE(luhn("4111111111111111"));
  EXPECT_FALSE(luhn("79927398710"));
  EXPECT_FALSE(luhn("4111111111111121"));
  EXPECT_FALSE(luhn("4111 1111 1111 1111"));
}

TEST(StripNonDigitsTest, KeepsAsciiDigitsInOrder) {
  EXPECT_EQ(stripNonDigits("4111-1111 11\xd9\xa1"
                           "9x"),
            "41111111119");
  EXPECT_EQ(stripNonDigits("no digits"), "");
}

TEST(ShannonEntropyTest, BitsPerByte) {
  EXPECT_EQ(shannonEntropy(""), 0.0);
  EXPECT_EQ(shannonEntropy("aaaa"), 0.0);
  EXPECT_DOUBLE_EQ(shannonEntropy("abab"), 1.0);
  EXPECT_DOUBLE_EQ(shannonEntropy("0123456789abcdef"), 4.0);
  EXPECT_DOUBLE_EQ(shannonEntropy(std::string("\x00\xff", 2)), 1.0);
}

}  // namespace
}  // namespace veze::pii
