/*
 * Checks the command that shows the current session, either as the bare id or as one line of JSON
 * with the goal. It is called in-process on a record saved by the fixture.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "session_fixture.h"
#include "sessions/commands.h"

namespace veze::sessions {
namespace {

using ShowSessionTest = SessionFixture;

TEST_F(ShowSessionTest, WithoutARecordFails) {
  std::ostringstream out;
  for (bool asJson : {false, true}) {
    auto shown = showSession(asJson, out);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message(), "no active session (run `veze on` first)");
  }
  EXPECT_EQ(out.str(), "");
}

TEST_F(ShowSessionTest, PrintsTheIdOrTheIdAndGoalQuotedLikeGo) {
  const struct {
    std::string goal;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"line one\nline\ttwo\r\x01\x7f", R"("line one\nline\ttwo\r\x01\x7f")"},
      {"café → done", R"("café → done")"},
  };
  for (const auto& c : cases) {
    activeSession(c.goal);
    std::ostringstream plain;
    std::ostringstream json;
    ASSERT_TRUE(showSession(false, plain));
    ASSERT_TRUE(showSession(true, json));
    EXPECT_EQ(plain.str(), kSession + "\n");
    EXPECT_EQ(json.str(), R"({"session_id":")" + kSession + R"(","goal":)" + c.quoted + "}\n") << c.goal;
  }
}

}  // namespace
}  // namespace veze::sessions
