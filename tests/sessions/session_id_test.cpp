/*
 * Checks that new session ids are distinct version 4 UUIDs and that the short form used in
 * messages is cut correctly.
 */
#include "sessions/session_id.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veze::sessions {
namespace {

TEST(SessionIdTest, NewIdsAreDistinctLowerCaseVersion4Uuids) {
  // The set drops duplicates, so a final size of 64 proves that no id came up twice.
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = newSessionID();
    ASSERT_THAT(
        id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// Eight characters or fewer come back whole, including the empty string, so callers need not check
// the length first.
TEST(SessionIdTest, ShortIdIsAtMostTheFirstEightCharacters) {
  const struct {
    std::string id;
    std::string want;
  } cases[] = {
      {"3f1c9a2e-5b7d-4c1a-9e8f-0a1b2c3d4e5f", "3f1c9a2e"},
      {"12345678", "12345678"},
      {"abc", "abc"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shortID(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace veze::sessions
