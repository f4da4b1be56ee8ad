/*
 * Checks the one-line and the multi-line status text, and the gathering of the data behind them.
 * The formatting tests fill a Sources value by hand through sourcesWith, budgeted and pending,
 * then compare the text with FormatInline or FormatReport. The gathering tests arrange a keystore,
 * a session, a tool folder and a spool in a TempEnv and look at what Gather returns. In both
 * halves a missing session or spool is an empty optional, while missing credentials make Gather
 * itself fail.
 */
#include "status/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "file_util.h"
#include "temp_env.h"

namespace veze::status {
namespace {

namespace fs = std::filesystem;

// Cut to 01234567 in the inline text and to 0123456789ab in the report, so the expected strings
// below depend on its first twelve characters.
constexpr std::string_view kDevice = "0123456789abcdef0123456789abcdef";

// Puts two found tools of different tiers in place, which is where "2 tools" and the (full) and
// (core) lines in the expected texts come from.
Sources sourcesWith(std::optional<state::SessionState> session, std::optional<spool::SpoolStats> spool) {
  Sources sources;
  sources.bundle.userId = "user-7";
  sources.bundle.deviceHash = kDevice;
  sources.session = std::move(session);
  sources.spool = spool;
  sources.foundTools = {
      {.id = "claude-code", .name = "Claude Code", .tier = detect::Tier::kFull, .found = true},
      {.id = "powershell", .name = "Windows PowerShell", .tier = detect::Tier::kCore, .found = true}};
  return sources;
}

// The budget decides whether a context indicator appears: with 0 the inline text leaves it out
// even at 70 percent.
state::SessionState budgeted(std::int64_t budget, double percent) {
  state::SessionState session;
  session.sessionId = "5f0c2d9e-1111-4222-8333-944445555666";
  session.tokenBudget = budget;
  session.contextPct = percent;
  return session;
}

// With a count of 3 the six numbers all differ, so a report that mixed up two fields would not
// match.
spool::SpoolStats pending(std::int64_t count) {
  spool::SpoolStats stats;
  stats.enqueued = 9;
  stats.delivered = 5;
  stats.failed = 1;
  stats.pendingCount = count;
  stats.oldestPendingAgeSec = 42;
  stats.oldestPendingAttempts = 2;
  return stats;
}

TEST(StatusInlineTest, ContextIndicatorAndSpoolParts) {
  struct Case {
    std::string_view label;
    std::optional<state::SessionState> session;
    std::optional<spool::SpoolStats> spool;
    std::string_view expected;
  };
  // The colour follows the exact percentage and only the printed number is rounded. So 85.01
  // prints 85% but is red, while 85 is yellow, and 64.9 prints 65% but is green. An empty spool
  // and an unreadable one give the same text.
  const Case cases[] = {
      {"no session, empty spool", std::nullopt, pending(0), "VEZE · 01234567 · 2 tools"},
      {"unreadable spool", std::nullopt, std::nullopt, "VEZE · 01234567 · 2 tools"},
      {"red above 85", budgeted(200000, 86.4), std::nullopt, "VEZE · 01234567 · 2 tools · 🔴 86%"},
      {"85.01 is red", budgeted(1, 85.01), std::nullopt, "VEZE · 01234567 · 2 tools · 🔴 85%"},
      {"85 is yellow", budgeted(1, 85), std::nullopt, "VEZE · 01234567 · 2 tools · 🟡 85%"},
      {"65 is yellow", budgeted(1, 65), std::nullopt, "VEZE · 01234567 · 2 tools · 🟡 65%"},
      {"64.9 is green", budgeted(1, 64.9), std::nullopt, "VEZE · 01234567 · 2 tools · 🟢 65%"},
      {"no budget, no context", budgeted(0, 70), std::nullopt, "VEZE · 01234567 · 2 tools"},
      {"spool pending", budgeted(5, 10), pending(3), "VEZE · 01234567 · 2 tools · 🟢 10% · spool:3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatInline(sourcesWith(c.session, c.spool)), c.expected) << c.label;
  }
}

// The inline text needs eight characters of the hash: seven give an empty string, eight are shown
// whole.
TEST(StatusInlineTest, ShortDeviceHashShowsNothing) {
  Sources sources = sourcesWith(std::nullopt, std::nullopt);
  sources.bundle.deviceHash = "1234567";
  EXPECT_EQ(FormatInline(sources), "");
  sources.bundle.deviceHash = "12345678";
  EXPECT_EQ(FormatInline(sources), "VEZE · 12345678 · 2 tools");
}

TEST(StatusReportTest, FullReportWithSessionGoalAndPendingSpool) {
  // A zero budget does not hide the session here; the report still shows the first eight
  // characters of its id, its state and its goal.
  state::SessionState session = budgeted(0, 0);
  session.paused = true;
  session.goal = "ship the parser";
  EXPECT_EQ(FormatReport(sourcesWith(session, pending(3))),
            "user_id:        user-7\n"
            "device:         0123456789ab...\n"
            "engine:         https://engine.veze.localhost\n"
            "\n"
            "session:        5f0c2d9e (paused)\n"
            "goal:           ship the parser\n"
            "\n"
            "Installed adapters:\n"
            "  ✓ Claude Code (full)\n"
            "  ✓ Windows PowerShell (core)\n"
            "\n"
            "Delivery spool:\n"
            "  pending:   3\n"
            "  enqueued:  9\n"
            "  delivered: 5\n"
            "  failed:    1\n"
            "  oldest:    42s (2 attempts)\n");
}

TEST(StatusReportTest, SparseReportLeavesOutWhatIsMissing) {
  Sources sources = sourcesWith(std::nullopt, std::nullopt);
  sources.bundle.deviceHash = "abc";  // shorter than the shown prefix
  // The adapters heading stays even when no tool is listed under it.
  sources.foundTools.clear();
  EXPECT_EQ(FormatReport(sources),
            "user_id:        user-7\n"
            "device:         abc...\n"
            "engine:         https://engine.veze.localhost\n"
            "\n"
            "session:        none (run `veze on` to start)\n"
            "\n"
            "Installed adapters:\n");

  sources.session = budgeted(0, 0);
  // Five characters, fewer than the eight normally shown, so the id appears uncut.
  sources.session->sessionId = "short";
  sources.spool = pending(0);
  // Without a goal the blank line follows the session line directly.
  EXPECT_THAT(FormatReport(sources), ::testing::HasSubstr("session:        short (active)\n\nInstalled"));
  // pending(0) still carries an age of 42 and 2 attempts, so the missing "oldest" line shows that
  // the pending count decides.
  EXPECT_THAT(FormatReport(sources), ::testing::EndsWith("  failed:    1\n"));
}

class StatusGatherTest : public ::testing::Test {
 protected:
  // PATH is narrowed to one empty folder, so programs installed on the machine running the tests
  // cannot be found through it.
  StatusGatherTest() {
    fs::create_directories(env_.root() / "bin");
    env_.set("PATH", (env_.root() / "bin").string());
  }
  test::TempEnv env_;
};

TEST_F(StatusGatherTest, WithoutCredentialsGatherFailsWithTheKeystoreError) {
  // Selects the file keystore, for which this test has written no bundle.
  env_.set("VEZE_KEYSTORE", "file://");
  auto sources = Gather();
  ASSERT_FALSE(sources);
  EXPECT_TRUE(sources.error().is(ErrorKind::kNoCredentials));
}

TEST_F(StatusGatherTest, ReadsSessionToolsAndSpool) {
  test::provisionTestBundle(env_);
  // Nothing is put into the bin folder, so this folder in the home directory is the only trace of
  // Claude Code the test arranges.
  fs::create_directories(env_.home() / ".claude");
  state::SessionState session;
  session.sessionId = "9d5e0c3b-aaaa-4bbb-8ccc-dddddddddddd";
  session.goal = "g";
  ASSERT_TRUE(state::SaveSession(session));
  auto queued = spool::Enqueue(env_.dataDir(), "signal", "POST", "/signal", "s", "{}");
  ASSERT_TRUE(queued);
  // A failed attempt leaves the entry in the queue, hence one pending entry with one attempt
  // below.
  ASSERT_TRUE(spool::RecordFailure(queued->path, "engine down"));

  auto sources = Gather();
  ASSERT_TRUE(sources) << sources.error().message();
  EXPECT_EQ(sources->bundle.deviceHash, test::kTestDeviceHash);
  ASSERT_TRUE(sources->session);
  EXPECT_EQ(sources->session->goal, "g");
  std::vector<std::string> names;
  for (const detect::Tool& tool : sources->foundTools) names.push_back(tool.name);
  // ElementsAre also fixes the order of the tools, not just their presence.
  EXPECT_THAT(names, ::testing::ElementsAre("Claude Code", "Windows PowerShell"));
  ASSERT_TRUE(sources->spool);
  EXPECT_EQ(sources->spool->pendingCount, 1);
  EXPECT_EQ(sources->spool->enqueued, 1);
  EXPECT_EQ(sources->spool->oldestPendingAttempts, 1);

  // A corrupt counters file drops the spool section, nothing else.
  test::writeText(env_.dataDir() / "spool" / "stats.json", "{not json");
  sources = Gather();
  ASSERT_TRUE(sources);
  EXPECT_FALSE(sources->spool);
  EXPECT_TRUE(sources->session);
}

}  // namespace
}  // namespace veze::status
