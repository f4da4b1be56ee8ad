/*
 * Checks the command that brings a session back to its goal. It lifts a pause if there is one,
 * then sends the goal from the record as an acknowledgement. Engine trouble is added to the
 * printed line and does not fail the command.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "session_fixture.h"
#include "sessions/commands.h"

namespace veze::sessions {
namespace {

class RefocusTest : public SessionFixture {
 protected:
  std::string refocus() {
    std::ostringstream out;
    EXPECT_TRUE(sessions::refocus(out));
    return out.str();
  }
  // Checks the type and tool of each accepted signal on the way, so the tests compare payloads
  // alone.
  std::vector<nlohmann::json> payloads() {
    std::vector<nlohmann::json> seen;
    for (const auto& signal : signalsSeen()) {
      EXPECT_EQ(signal["signal_type"], "refocus-ack");
      EXPECT_EQ(signal["tool"], "cli");
      seen.push_back(signal["payload"]);
    }
    return seen;
  }
};

TEST_F(RefocusTest, LiftsAPauseAndSendsTheGoal) {
  activeSession("ship the release", true, "9b0c1d2e-3f40-4152-8637-48596a7b8c9d");

  EXPECT_EQ(refocus(), "veze: refocused (3f1c9a2e)\n");

  const auto loaded = state::LoadSession();
  EXPECT_FALSE(loaded.state.paused);
  // Lifting the pause also clears the snapshot id, which belongs to that pause.
  EXPECT_EQ(loaded.state.contextSnapshotId, "");
  EXPECT_EQ(payloads(), std::vector{nlohmann::json({{"goal", "ship the release"}})});
}

TEST_F(RefocusTest, AnUnpausedSessionIsLeftAsItIsAndTheSignalStillSent) {
  activeSession();
  const std::string before = sessionBytes();

  EXPECT_EQ(refocus(), "veze: refocused (3f1c9a2e)\n");

  EXPECT_EQ(sessionBytes(), before);
  // An empty goal is still sent as a "goal" key with an empty string, not left out.
  EXPECT_EQ(payloads(), std::vector{nlohmann::json({{"goal", ""}})});
}

TEST_F(RefocusTest, SendingOutcomesArePrintedNotFailed) {
  activeSession("", true);
  engine_.setReply("/signal", 400, "nope");
  EXPECT_EQ(refocus(), "veze: refocused (3f1c9a2e) — engine refused (HTTP 400): nope\n");
  EXPECT_FALSE(state::LoadSession().state.paused);

  // The record is already unpaused here, so this call covers a failed send with no pause to lift.
  engineUnreachable();
  EXPECT_THAT(refocus(), ::testing::StartsWith("veze: refocused (3f1c9a2e) — engine unreachable: veze: all "
                                               "engine endpoints failed; last="));
}

TEST_F(RefocusTest, WithoutASessionSaysSoAndSucceeds) {
  EXPECT_EQ(refocus(), "veze: no active session (run `veze on` first)\n");
  EXPECT_TRUE(engine_.requests().empty());
}

}  // namespace
}  // namespace veze::sessions
