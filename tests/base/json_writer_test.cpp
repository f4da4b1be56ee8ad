/*
 * Checks that JSON output matches Go's encoding/json byte for byte. Writer builds a document from
 * chained calls and adds commas and indentation itself. appendQuoted and appendNumber format
 * single values, and encode writes a whole nlohmann tree. A bad value does not break the chain:
 * finish() is where the caller gets either the text or the error.
 */
#include "base/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace veze::json {
namespace {

std::string quoted(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

std::string numberText(double value) {
  std::string out;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so needs a void
  // function.
  EXPECT_TRUE(appendNumber(out, value)) << value;
  return out;
}

TEST(JsonWriter, EscapesStringsLikeGo) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", R"("plain")"},
      {R"(q"b\s)", R"("q\"b\\s")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"\x7f", "\"\x7f\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD", "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD\""},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(quoted(input), want);
}

TEST(JsonWriter, FormatsDoublesWithGoFloat64Rule) {
  // Digits are the fewest that read back as the same double. Magnitudes from 1e-6 up to but not
  // including 1e21 are written in plain notation, filled with zeros where the digits run out, as
  // in 123456789012345680000. Outside that range an exponent is used without a leading zero, so
  // 1e-7 and not 1e-07. Negative zero keeps its sign.
  const std::pair<double, std::string_view> cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {100.0, "100"},
      {1234.5678, "1234.5678"},
      {123456789.0, "123456789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-1e-7, "-1e-7"},
      {1.23e-18, "1.23e-18"},
      {1e20, "100000000000000000000"},
      {123456789012345678901.0, "123456789012345680000"},
      {-1234567890123456789.0, "-1234567890123456800"},
      {94050908804501250.0, "94050908804501250"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1.5e-300, "1.5e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(numberText(value), want);
}

TEST(JsonWriter, NonFiniteNumbersFailTheDocument) {
  const std::pair<double, std::string_view> cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& [value, message] : cases) {
    // The second NaN checks that the first error stays: in the infinity cases the message must
    // still name the infinity.
    const auto result = Writer().beginArray().number(value).number(std::nan("")).endArray().finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), message);
  }
}

TEST(JsonWriter, CompactRecordKeepsFieldOrder) {
  // Keys come out in call order, "z" before "a", not sorted. The two integer extremes must be
  // exact, which a detour through double would spoil.
  const auto result = Writer()
                          .beginObject()
                          .key("z")
                          .integer(std::numeric_limits<std::int64_t>::min())
                          .key("a")
                          .unsignedInteger(std::numeric_limits<std::uint64_t>::max())
                          .key("list")
                          .beginArray()
                          .boolean(true)
                          .null()
                          .number(2.5)
                          .string("<")
                          .endArray()
                          .key("empty")
                          .beginObject()
                          .endObject()
                          .endObject()
                          .finish();
  EXPECT_EQ(
      result.value(),
      R"({"z":-9223372036854775808,"a":18446744073709551615,"list":[true,null,2.5,"\u003c"],"empty":{}})");
}

TEST(JsonWriter, IndentedMatchesTwoSpaceMarshalIndent) {
  // An empty container stays on one line as {} or [], even as an element of an indented array.
  // Others put each member on its own line, two spaces deeper per level.
  const auto result = Writer(Style::kIndented)
                          .beginObject()
                          .key("a")
                          .integer(1)
                          .key("empty")
                          .beginObject()
                          .endObject()
                          .key("list")
                          .beginArray()
                          .beginArray()
                          .endArray()
                          .beginObject()
                          .key("k")
                          .string("v")
                          .endObject()
                          .endArray()
                          .endObject()
                          .finish();
  EXPECT_EQ(result.value(), R"({
  "a": 1,
  "empty": {},
  "list": [
    [],
    {
      "k": "v"
    }
  ]
})");
  EXPECT_EQ(Writer(Style::kIndented).beginArray().endArray().finish().value(), "[]");
}

TEST(JsonWriter, FreeFormValuesSortKeysAndKeepNumberKinds) {
  // Keys are sorted by byte, so "A" (0x41) precedes "a" (0x61), and the decoded é (C3 A9) comes
  // last. The largest uint64 stays exact because it is kept as an integer, while the double 100.0
  // prints as 100.
  const auto tree = nlohmann::json::parse(
      R"({"b":[1,2.5,-3,1e21,100.0,18446744073709551615],"a":{"z":null,"y":true},"\u00e9":"x","A":""})");
  EXPECT_EQ(encode(tree).value(),
            "{\"A\":\"\",\"a\":{\"y\":true,\"z\":null},\"b\":[1,2.5,-3,1e+21,100,18446744073709551615],"
            "\"\xC3\xA9\":\"x\"}");
  EXPECT_EQ(encode(nlohmann::json::object(), Style::kIndented).value(), "{}");
  // JSON text cannot express NaN, so the tree is built directly from a double.
  EXPECT_FALSE(encode(nlohmann::json(std::nan(""))).has_value());
}

TEST(JsonWriter, UnclosedContainerIsAnError) {
  EXPECT_FALSE(Writer().beginObject().finish().has_value());
  // Here a key is also still waiting for its value when finish() is called.
  EXPECT_FALSE(Writer().beginObject().key("k").finish().has_value());
}

}  // namespace
}  // namespace veze::json
