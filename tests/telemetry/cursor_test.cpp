// The sent-turn sets every Stop hook reads back: what a file holds is the
// set, whichever decoder reads it, and anything else is refused.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_util.h"
#include "telemetry/cursor.h"
#include "temp_env.h"

namespace veze::telemetry {
namespace {

TEST(Cursor, ReadsWhatItSavedAndRefusesWhatIsNoSetOfIds) {
  struct Case {
    std::string content;
    std::optional<CursorSet> expected;  // nullopt: an error
  };
  const std::vector<Case> cases = {
      {R"({"b":true,"a":true,"c":null})", CursorSet{"a", "b", "c"}},
      {R"( {"a\u00e9\"":true} )", CursorSet{"a\xc3\xa9\""}},
      // Escaped ids among plain ones, out of order and repeated.
      {R"({"z":true,"m\"n":true,"a":true,"z":null,"m":true})", CursorSet{"a", "m", "m\"n", "z"}},
      {"null", CursorSet{}},
      {"{}", CursorSet{}},
      {"", CursorSet{}},
      // Invalid UTF-8 as another tool may have left it: repaired, not refused.
      {"{\"a\xff\":true}", CursorSet{"a\xef\xbf\xbd"}},
      // Near misses of the shape the cursor is saved in.
      {R"({"a":true,"a":true,"b":true})", CursorSet{"a", "b"}},
      {R"({"a":true,})", std::nullopt},
      {R"({"a":true"b":true})", std::nullopt},
      {R"({"a":truex})", std::nullopt},
      {"{\"a\x01\":true}", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {R"({"a":"yes"})", std::nullopt},
      {R"({"a":tru})", std::nullopt},
      {R"({"a":true} {"b":true})", std::nullopt},
      {R"({"a":true)", std::nullopt},
      {R"(["a"])", std::nullopt},
      {"null x", std::nullopt},
      {"  ", std::nullopt},
  };
  test::TempEnv env;
  const auto path = env.root() / "cursor.json";
  for (const auto& c : cases) {
    test::writeText(path, c.content);
    auto loaded = loadCursor(path);
    if (!c.expected) {
      EXPECT_FALSE(loaded.has_value()) << c.content;
      continue;
    }
    ASSERT_TRUE(loaded.has_value()) << c.content << ": " << loaded.error().message();
    EXPECT_EQ(*loaded, *c.expected) << c.content;
  }

  const CursorSet many = {"62ef6dc8-d474-4d5e-b591-72d64ffbaaf3", "asst-10-0", "asst-9-0", "x"};
  ASSERT_TRUE(saveCursor(path, many).has_value());
  EXPECT_EQ(loadCursor(path).value(), many);
}

// Loaded ids stay in the text they were read from: a copy, a move and later
// inserts must never leave one pointing into freed or shifted bytes.
TEST(Cursor, CopiesAndMovesOwnTheirIds) {
  test::TempEnv env;
  const auto path = env.root() / "cursor.json";
  test::writeText(path, R"({"b":true,"d":true,"x\ty":true})");
  auto loaded = std::make_unique<CursorSet>(loadCursor(path).value());

  CursorSet copy = *loaded;
  CursorSet moved = std::move(*loaded);
  loaded.reset();
  EXPECT_TRUE(copy.insert("c"));
  EXPECT_FALSE(copy.insert("d"));
  EXPECT_TRUE(moved.insert("a"));

  EXPECT_EQ(copy, (CursorSet{"b", "c", "d", "x\ty"}));
  EXPECT_EQ(moved, (CursorSet{"a", "b", "d", "x\ty"}));
  EXPECT_TRUE(moved.contains("x\ty"));
  EXPECT_FALSE(moved.contains("c"));
}

}  // namespace
}  // namespace veze::telemetry
