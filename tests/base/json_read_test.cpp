/*
 * Checks a JSON parser that words its errors like Go's encoding/json, and FieldReader, which
 * copies fields of a parsed object into typed variables. A read returns true when it has stored a
 * value; a null, missing or mistyped field returns false and leaves the target alone. Of these, a
 * mistyped field also records an error. The reader keeps the first error and carries on, so a
 * caller can read all its fields and look at error() once at the end.
 */
#include "base/json_read.h"

#include <gtest/gtest.h>

namespace veze::json {
namespace {

TEST(JsonParse, ReportsErrorsInGoWording) {
  // Text that stops inside a literal or number is reported as if a space followed, so "tru" blames
  // ' '. Text that stops inside a string or where a value is due gets the unexpected-end message.
  // "01" is a complete 0 with trailing text. A byte above 0x7F is named as the code point of the
  // same number: 0xEF appears as U+00EF, which is C3 AF in UTF-8. The explicit length in the last
  // case keeps its NUL byte.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {R"({"a":)", "unexpected end of JSON input"},
      {R"(["x)", "unexpected end of JSON input"},
      {"xyz", "invalid character 'x' looking for beginning of value"},
      {R"({"a":1}x)", "invalid character 'x' after top-level value"},
      {"[1 2]", "invalid character '2' after array element"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"not json", "invalid character 'o' in literal null (expecting 'u')"},
      {"tru", "invalid character ' ' in literal true (expecting 'e')"},
      {R"({"a":fals})", "invalid character '}' in literal false (expecting 'e')"},
      {R"({"a":-})", "invalid character '}' in numeric literal"},
      {"1.", "invalid character ' ' after decimal point in numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"01", "invalid character '1' after top-level value"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
      {"\xFF", "invalid character '\xC3\xBF' looking for beginning of value"},
      {std::string_view("[\0]", 3), "invalid character '\\x00' looking for beginning of value"},
  };
  for (const auto& [input, message] : cases) {
    const auto result = parse(input);
    ASSERT_FALSE(result.has_value()) << input;
    EXPECT_EQ(result.error().message(), message) << input;
  }
}

TEST(JsonParse, NestingBeyondTenThousandLevelsIsRejected) {
  // 10000 open brackets are still accepted; the extra pair below makes 10001 and must fail with an
  // error.
  const std::string deepest = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_TRUE(parse(deepest).has_value());
  const auto tooDeep = parse("[" + deepest + "]");
  ASSERT_FALSE(tooDeep.has_value());
  EXPECT_EQ(tooDeep.error().message(), "invalid character '[' exceeded max depth");
}

TEST(JsonParse, RepairsInvalidUtf8AndLoneSurrogates) {
  // The literal is split after \xFF because b is a hex digit and would otherwise be taken into the
  // escape.
  EXPECT_EQ(parse("\"a\xFF"
                  "b\"")
                .value(),
            "a\xEF\xBF\xBD"
            "b");
  // A surrogate without its partner becomes U+FFFD, while a proper pair stays. In the last element
  // the backslash itself is escaped, so "ud83d" is ordinary text and must not be repaired.
  EXPECT_EQ(parse(R"(["\ud83d x", "\ude00", "\ud83d\ude00", "\\ud83d"])").value(),
            nlohmann::json::parse(R"(["\ufffd x", "\ufffd", "\ud83d\ude00", "\\ud83d"])"));
  // Keys are repaired like values, and the escaped quote must not be taken for the end of the key.
  // Two high surrogates in a row form no pair, so each is replaced.
  EXPECT_EQ(parse(R"({"k\"\ud800":"\ud800\ud800"})").value(),
            nlohmann::json::parse(R"({"k\"\ufffd":"\ufffd\ufffd"})"));
}

class FieldReaderTest : public ::testing::Test {
 protected:
  // "Goal" and "goal" differ just in case, to test the matching order. "big" is 2^63, one more
  // than an int64 can hold, and "max" is 2^63 - 1.
  const nlohmann::json document = parse(R"({
    "Goal": "folded", "goal": "exact", "COUNT": 3, "flag": null, "n": "text", "f": 1.5,
    "big": 9223372036854775808, "max": 9223372036854775807, "obj": {"k": 1, "s": "v", "deep": [2]},
    "map": {"a": "b"}, "on": true})")
                                      .value();
  // Must stay declared after document: members are initialised in declaration order, and the
  // reader is built from it.
  FieldReader reader{document, "Rec"};
};

TEST_F(FieldReaderTest, MatchesExactKeyFirstThenIgnoringCase) {
  std::string goal;
  EXPECT_TRUE(reader.string("goal", goal));
  EXPECT_EQ(goal, "exact");
  // No key is spelled "GOAL", so both spellings match when case is ignored. The expected value is
  // that of "Goal", which comes first in the text and in the sorted key order.
  EXPECT_TRUE(reader.string("GOAL", goal));
  EXPECT_EQ(goal, "folded");
  std::int64_t count = 0;
  EXPECT_TRUE(reader.int64("count", count));
  EXPECT_EQ(count, 3);
  bool on = false;
  EXPECT_TRUE(reader.boolean("On", on));
  EXPECT_TRUE(on);
  EXPECT_FALSE(reader.error().has_value());
}

TEST_F(FieldReaderTest, NullAndAbsentLeaveTheField) {
  std::string flag = "kept";
  EXPECT_FALSE(reader.string("flag", flag));
  EXPECT_FALSE(reader.string("missing", flag));
  EXPECT_EQ(flag, "kept");
  // find treats a null value like a missing key, which is why "flag" gives nullptr though the key
  // is there.
  EXPECT_EQ(reader.find("flag"), nullptr);
  EXPECT_FALSE(reader.error().has_value());
}

TEST_F(FieldReaderTest, WrongTypeRecordsFirstErrorAndContinues) {
  std::int64_t n = 7;
  EXPECT_FALSE(reader.int64("n", n));
  EXPECT_EQ(n, 7);
  bool flag = false;
  EXPECT_FALSE(reader.boolean("goal", flag));
  std::string goal;
  EXPECT_TRUE(reader.string("goal", goal));
  // Two reads have failed by now, "n" and then "goal" as a boolean. The message must still be
  // about "n", and the good read in between must not clear it.
  ASSERT_TRUE(reader.error().has_value());
  EXPECT_EQ(reader.error()->message(),
            "json: cannot unmarshal string into Go struct field Rec.n of type int64");
}

TEST(FieldReader, TimesMustBeRfc3339Strings) {
  const auto document = parse(R"({"at":"2025-03-01T09:15:02.5+01:00","bad":"yesterday"})").value();
  FieldReader reader{document, "Rec"};
  Timestamp at;
  EXPECT_TRUE(reader.time("at", at));
  EXPECT_EQ(formatRfc3339Nano(at), "2025-03-01T09:15:02.5+01:00");
  EXPECT_FALSE(reader.error().has_value());
  // Starts from a valid time, so that the check after the failed read can show the old value was
  // kept.
  Timestamp kept = at;
  EXPECT_FALSE(reader.time("bad", kept));
  EXPECT_EQ(formatRfc3339Nano(kept), "2025-03-01T09:15:02.5+01:00");
  ASSERT_TRUE(reader.error().has_value());
  EXPECT_EQ(reader.error()->message(), R"(parsing time "yesterday": not an RFC 3339 time)");
}

TEST_F(FieldReaderTest, IntegersMustBeWholeAndFitInt64) {
  std::int64_t value = 1;
  EXPECT_FALSE(reader.int64("f", value));
  EXPECT_EQ(reader.error()->message(),
            "json: cannot unmarshal number 1.5 into Go struct field Rec.f of type int64");
  EXPECT_FALSE(reader.int64("big", value));
  EXPECT_EQ(value, 1);
  // 2^63 - 1 has no exact double, so this passes just when the integer is read without going
  // through floating point.
  EXPECT_TRUE(reader.int64("max", value));
  EXPECT_EQ(value, 9223372036854775807);

  double f = 0;
  EXPECT_TRUE(reader.float64("f", f));
  EXPECT_EQ(f, 1.5);
  EXPECT_TRUE(reader.float64("count", f));
  EXPECT_EQ(f, 3.0);
}

TEST_F(FieldReaderTest, ObjectsHoldDoublesAndStringMapsOnlyStrings) {
  nlohmann::json object;
  ASSERT_TRUE(reader.object("obj", object));
  // The source text has the integers 1 and 2 here. object() turns numbers into doubles at depth
  // too, inside the nested array as well.
  EXPECT_TRUE(object["k"].is_number_float());
  EXPECT_TRUE(object["deep"][0].is_number_float());
  EXPECT_EQ(object["s"], "v");

  nlohmann::json map = "untouched";
  EXPECT_TRUE(reader.stringMap("map", map));
  EXPECT_EQ(map, nlohmann::json({{"a", "b"}}));
  map = "untouched";
  // "obj" holds an array, a number and a string. Keys are visited in sorted order, so "deep" is
  // met first, and the message checked below names an array rather than a number.
  EXPECT_FALSE(reader.stringMap("obj", map));
  EXPECT_EQ(map, "untouched");
  EXPECT_FALSE(reader.object("goal", map));
  EXPECT_EQ(reader.error()->message(),
            "json: cannot unmarshal array into Go struct field Rec.obj of type string");
}

TEST(FieldReader, NonObjectDocumentIsATypeError) {
  const nlohmann::json array = nlohmann::json::array();
  FieldReader reader(array, "Rec");
  std::string out;
  EXPECT_FALSE(reader.string("a", out));
  ASSERT_TRUE(reader.error().has_value());
  EXPECT_EQ(reader.error()->message(), "json: cannot unmarshal array into Go value of type Rec");

  // A package-qualified name stays whole for the document, bare for a field.
  const nlohmann::json wrongField = {{"n", "x"}};
  std::int64_t n = 0;
  // No field is read here: constructing the reader on a non-object is enough to record the error.
  EXPECT_EQ(FieldReader(array, "pkg.Rec").error()->message(),
            "json: cannot unmarshal array into Go value of type pkg.Rec");
  FieldReader qualified(wrongField, "pkg.Rec");
  qualified.int64("n", n);
  EXPECT_EQ(qualified.error()->message(),
            "json: cannot unmarshal string into Go struct field Rec.n of type int64");

  const nlohmann::json null;
  // A null document counts as having no fields and is not an error, unlike the array above.
  EXPECT_FALSE(FieldReader(null, "Rec").error().has_value());
}

}  // namespace
}  // namespace veze::json
