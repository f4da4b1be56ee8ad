/*
 * Checks how the current session's record is written, read back and cleared. SaveSession writes a
 * single JSON file in the data folder, and LoadSession returns both the decoded state and a flag
 * that says whether a session is active. A file that is missing or does not decode gives an
 * inactive, blank result and not an error, so callers have to look at the flag. The tests compare
 * whole files, which fixes key order, time format and the rule for leaving keys out.
 */
#include "state/session_state.h"

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_env.h"

namespace veze::state {
namespace {

namespace fs = std::filesystem;

constexpr char kId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

class SessionStateTest : public ::testing::Test {
 protected:
  fs::path file() const { return env_.dataDir() / "session.json"; }

  test::TempEnv env_;
};

// For literals known to be valid; the result is taken without a check.
Timestamp at(std::string_view text) { return parseRfc3339(text).value(); }

TEST_F(SessionStateTest, MinimalRecordOmitsEmptyKeysButWritesZeroTimes) {
  SessionState state;
  state.sessionId = kId;
  ASSERT_TRUE(SaveSession(state));
  // Empty strings, zeros and false leave no key behind, but the three times are written even when
  // unset, as year 1 in UTC.
  EXPECT_EQ(test::readText(file()), std::string(R"({"session_id":")") + kId +
                                        R"(","started_at":"0001-01-01T00:00:00Z",)"
                                        R"("last_signal_at":"0001-01-01T00:00:00Z",)"
                                        R"("last_user_signal_at":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(test::modeOf(env_.dataDir()), 0700u);
  EXPECT_EQ(test::modeOf(file()), 0600u);
}

TEST_F(SessionStateTest, FullRecordKeepsKeyOrderOffsetsAndFractions) {
  // Shows the three time forms that must survive: a fraction with a positive offset, plain UTC,
  // and a half second with an offset of -05:30.
  const std::string expected = std::string(R"({"session_id":")") + kId +
                               R"(","goal":"fix \u003cauth\u003e \u0026 tests",)"
                               R"("started_at":"2025-03-01T09:15:02.123456+01:00","paused":true,)"
                               R"("source":"claude-code","context_snapshot_id":"snap-1",)"
                               R"("tokens_used":1200,"token_budget":50000,"context_pct":42.5,)"
                               R"("last_signal_at":"2025-03-01T08:20:00Z",)"
                               R"("last_user_signal_at":"2025-02-28T23:59:59.5-05:30",)"
                               R"("head_ref_at_start":"abc123","repo_dir":"/work/repo"})";
  SessionState state;
  state.sessionId = kId;
  state.goal = "fix <auth> & tests";
  // The three trailing zeros are dropped on writing, so .123456000 is stored as .123456.
  state.startedAt = at("2025-03-01T09:15:02.123456000+01:00");
  state.paused = true;
  state.source = "claude-code";
  state.contextSnapshotId = "snap-1";
  state.tokensUsed = 1200;
  state.tokenBudget = 50000;
  state.contextPct = 42.5;
  state.lastSignalAt = at("2025-03-01T08:20:00Z");
  state.lastUserSignalAt = at("2025-02-28T23:59:59.5-05:30");
  state.headRefAtStart = "abc123";
  state.repoDir = "/work/repo";
  ASSERT_TRUE(SaveSession(state));
  EXPECT_EQ(test::readText(file()), expected);

  // Loading and saving again reproduces the bytes: nothing is lost or reshaped.
  auto loaded = LoadSession();
  ASSERT_TRUE(loaded.active);
  // +01:00 is 3600 seconds. The offset has to be kept in memory, or the second save would write
  // the time in UTC and change the bytes.
  EXPECT_EQ(loaded.state.startedAt.offsetSeconds, 3600);
  ASSERT_TRUE(SaveSession(loaded.state));
  EXPECT_EQ(test::readText(file()), expected);
}

TEST_F(SessionStateTest, LoadDecidesActivityFromTheSessionId) {
  struct Case {
    const char* name;
    std::string content;
    bool active;
    std::string sessionId;
    std::string goal;
  };
  // Two kinds of inactive result are told apart here. A document that decodes but has no session
  // id keeps its other fields, so the goal "g" comes back. One that fails to decode gives a blank
  // state, even when the id and goal came before the bad field.
  const Case cases[] = {
      {"empty id keeps other fields", R"({"session_id":"","goal":"g","paused":true})", false, "", "g"},
      {"empty object", "{}", false, "", ""},
      {"truncated", R"({"session_id":"abc","goal":"x)", false, "", ""},
      {"not an object", R"(["abc"])", false, "", ""},
      {"wrong-typed field", R"({"session_id":"abc","goal":"g","tokens_used":"many"})", false, "", ""},
      {"malformed time", R"({"session_id":"abc","goal":"g","started_at":"yesterday"})", false, "", ""},
      {"unknown keys and other case", R"({"Session_ID":"abc","GOAL":"g","extra":[1]})", true, "abc", "g"},
      {"nulls", R"({"session_id":"abc","goal":null,"started_at":null})", true, "abc", ""},
  };
  for (const Case& c : cases) {
    test::writeText(file(), c.content);
    auto loaded = LoadSession();
    // The case name is printed because the loop goes on after a mismatch.
    EXPECT_EQ(loaded.active, c.active) << c.name;
    EXPECT_EQ(loaded.state.sessionId, c.sessionId) << c.name;
    EXPECT_EQ(loaded.state.goal, c.goal) << c.name;
  }
  // The goal check above does not show that other fields survive an empty id; paused does.
  test::writeText(file(), R"({"session_id":"","paused":true})");
  EXPECT_TRUE(LoadSession().state.paused);
}

TEST_F(SessionStateTest, MissingOrUnreadableFileIsNoSession) {
  auto missing = LoadSession();
  EXPECT_FALSE(missing.active);
  EXPECT_TRUE(missing.state.sessionId.empty());

  // This read fails for a reason other than a missing file, and the outcome is still just "no
  // session".
  fs::create_directories(file());  // a folder where the file should be
  EXPECT_FALSE(LoadSession().active);
}

TEST_F(SessionStateTest, ClearSessionRemovesTheRecordAndToleratesNone) {
  // Clearing before anything was saved succeeds, so callers need not check for a session first.
  EXPECT_TRUE(ClearSession());
  SessionState state;
  state.sessionId = kId;
  ASSERT_TRUE(SaveSession(state));
  ASSERT_TRUE(ClearSession());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(LoadSession().active);
}

TEST_F(SessionStateTest, ZeroTimesStayZeroAfterLoading) {
  SessionState state;
  state.sessionId = kId;
  ASSERT_TRUE(SaveSession(state));
  auto loaded = LoadSession();
  // The zero time is written out as a real date, so reading it back must give the unset value
  // again and not a session that started in year 1.
  EXPECT_TRUE(loaded.state.startedAt.isZero());
  EXPECT_TRUE(loaded.state.lastUserSignalAt.isZero());
}

}  // namespace
}  // namespace veze::state
