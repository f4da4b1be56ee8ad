/*
 * Checks the command that pauses a session: it first marks the local record as paused, then
 * signals the engine. Because of that order, a refusal or an unreachable engine only changes the
 * printed line, and the pause stands. Missing or malformed credentials do fail the command, yet
 * the record is paused by then too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "session_fixture.h"
#include "sessions/commands.h"
#include "sessions/signer.h"

namespace veze::sessions {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

class PauseTest : public SessionFixture {
 protected:
  // Expects success on each call, so the tests where the command must fail call sessions::pause
  // directly.
  std::string pause() {
    std::ostringstream out;
    EXPECT_TRUE(sessions::pause(out));
    return out.str();
  }
};

TEST_F(PauseTest, MarksTheSessionPausedThenTellsTheEngine) {
  activeSession("ship it");

  EXPECT_EQ(pause(), "veze: session paused (3f1c9a2e) — run `veze on` to resume\n");

  const auto loaded = state::LoadSession();
  EXPECT_TRUE(loaded.state.paused);
  EXPECT_THAT(loaded.state.contextSnapshotId,
              ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_EQ(loaded.state.goal, "ship it");
  const auto signals = signalsSeen();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0]["signal_type"], "session-pause");
  EXPECT_EQ(signals[0]["tool"], "cli");
  EXPECT_EQ(signals[0]["session_id"], kSession);
  // The snapshot id sent must be the one saved in the record, since a later resume sends it back
  // from there.
  EXPECT_EQ(signals[0]["payload"], nlohmann::json({{"pause_reason", "explicit"},
                                                   {"context_snapshot_id", loaded.state.contextSnapshotId}}));
}

TEST_F(PauseTest, ASecondPauseChangesAndSendsNothing) {
  activeSession();
  pause();
  const std::string before = sessionBytes();
  // Drops the first pause's request, so the check below sees only what the second one sends.
  engine_.server().clearRequests();

  EXPECT_EQ(pause(), "veze: session 3f1c9a2e is already paused\n");
  EXPECT_EQ(sessionBytes(), before);
  EXPECT_THAT(engine_.requests(), IsEmpty());
}

TEST_F(PauseTest, EverySendingOutcomeIsOneLineAndTheRecordStaysPaused) {
  activeSession();
  engineUnreachable();
  EXPECT_THAT(pause(), StartsWith("veze: session paused (3f1c9a2e) — engine unreachable: veze: all engine "
                                  "endpoints failed; last=https://api.veze.localhost/engine/v1/signal err="));
  EXPECT_TRUE(state::LoadSession().state.paused);

  engine_.server().clearFailures();
  // Saves the record again as unpaused; otherwise the next call would stop at "already paused" and
  // not reach the 422 reply.
  activeSession();
  engine_.setReply("/signal", 422, "{\"error\":\"closed\"}");
  EXPECT_EQ(pause(), "veze: session paused (3f1c9a2e) — engine refused (HTTP 422): {\"error\":\"closed\"}\n");
  EXPECT_TRUE(state::LoadSession().state.paused);
}

TEST_F(PauseTest, WithoutASessionSaysSoAndSucceeds) {
  EXPECT_EQ(pause(), "veze: no active session (run `veze on` first)\n");
  EXPECT_FALSE(std::filesystem::exists(sessionFile()));
  EXPECT_THAT(engine_.requests(), IsEmpty());
}

TEST_F(PauseTest, SignerFailuresFailTheCommandAfterThePause) {
  activeSession();
  removeBundle();
  std::ostringstream out;
  auto noCredentials = sessions::pause(out);
  ASSERT_FALSE(noCredentials);
  EXPECT_EQ(noCredentials.error().message(), kNotProvisionedMessage);
  EXPECT_TRUE(state::LoadSession().state.paused);

  // Starts again from an unpaused record, with a bundle that exists but whose key cannot be
  // decoded. The error names U+006E, the 'n' that begins "not hex".
  activeSession();
  storeBundle("not hex");
  auto badKey = sessions::pause(out);
  ASSERT_FALSE(badKey);
  EXPECT_EQ(badKey.error().message(), "bad session key encoding: encoding/hex: invalid byte: U+006E 'n'");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace veze::sessions
