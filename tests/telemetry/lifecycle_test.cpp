// A session that began without a SessionStart hook gets a record from the
// first telemetry run; another tool's session is left alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/session_state.h"
#include "telemetry/emit_telemetry.h"
#include "temp_env.h"

namespace veze::telemetry {
namespace {

TEST(EnsureLifecycleSession, CreatesOrReplacesOnlyTheSameToolsRecord) {
  struct Case {
    std::string existingId, existingSource, wantId, wantSource;
  };
  // Each row gives the stored id and source, then those expected after the call. An empty id means
  // that nothing is stored beforehand.
  const std::vector<Case> cases = {
      {"", "", "new", "claude-code"},
      {"new", "claude-code", "new", "claude-code"},
      {"old", "claude-code", "new", "claude-code"},
      {"theirs", "copilot", "theirs", "copilot"},
  };
  for (const auto& c : cases) {
    // A new environment for each row keeps one row's saved record from reaching the next.
    test::TempEnv env;
    if (!c.existingId.empty()) {
      state::SessionState existing;
      existing.sessionId = c.existingId;
      existing.source = c.existingSource;
      // The goal marks the stored record: a replacement starts with an empty one.
      existing.goal = "kept";
      ASSERT_TRUE(state::SaveSession(existing));
    }
    ensureLifecycleSession("new", "claude-code");

    auto loaded = state::LoadSession();
    EXPECT_EQ(loaded.state.sessionId, c.wantId) << c.existingId;
    EXPECT_EQ(loaded.state.source, c.wantSource) << c.existingId;
    // True for the first and third rows, where the id changes to "new"; the other two must keep
    // their record.
    const bool replaced = c.existingId != c.wantId || c.existingId.empty();
    EXPECT_EQ(loaded.state.goal, replaced ? "" : "kept") << c.existingId;
    if (replaced) {
      EXPECT_FALSE(loaded.state.startedAt.isZero());
      // A replacement's start time must be set and carry a zero UTC offset.
      EXPECT_EQ(loaded.state.startedAt.offsetSeconds, 0);
    }
  }
}

}  // namespace
}  // namespace veze::telemetry
