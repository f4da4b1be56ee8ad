/*
 * Checks what turning a session on does in each starting state: no record, an active one, or a
 * paused one. The record is written locally whatever the engine says, and engine or credential
 * trouble only changes the printed text. The last two tests call the signal function directly,
 * where the same trouble comes back as an error.
 */
#include "sessions/start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/encoding.h"
#include "pii/scrub.h"
#include "session_fixture.h"
#include "sessions/session_id.h"
#include "sessions/signer.h"

namespace veze::sessions {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

// Shared by the command's output and the signal function's error, which both place it right after
// the short session id.
constexpr std::string_view kUnreachable = " — engine unreachable: veze: all engine endpoints failed; last=";

class RunOnTest : public SessionFixture {
 protected:
  std::string runOn(std::string_view goal) {
    std::ostringstream out;
    EXPECT_TRUE(sessions::runOn(goal, out));
    return out.str();
  }
};

// The goal exists in two forms: the scrubbed one is stored and sent, while the typed one is only
// echoed to the user's own terminal.
TEST_F(RunOnTest, StartsANewSessionWithTheScrubbedGoalAndShowsItAsTyped) {
  const std::string goal = "mail \"bob@example.com\"\nabout the login form";
  const std::string scrubbed = pii::Scrub(goal).text;
  // If scrubbing changed nothing, the checks below could not tell the two forms apart.
  ASSERT_NE(scrubbed, goal);

  const std::string out = runOn(goal);

  const auto loaded = state::LoadSession();
  ASSERT_TRUE(loaded.active);
  EXPECT_THAT(loaded.state.sessionId, ::testing::MatchesRegex("[0-9a-f-]{36}"));
  EXPECT_EQ(loaded.state.goal, scrubbed);
  EXPECT_FALSE(loaded.state.startedAt.isZero());
  EXPECT_EQ(out,
            "veze: session started (" + shortID(loaded.state.sessionId) + ")\nveze: goal → " + goal + "\n");
  const auto signals = signalsSeen();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0]["signal_type"], "session-start");
  EXPECT_EQ(signals[0]["tool"], "cli");
  EXPECT_EQ(signals[0]["session_id"], loaded.state.sessionId);
  EXPECT_EQ(signals[0]["payload"], nlohmann::json({{"goal_declared", scrubbed}}));
}

// Without a goal the payload is an empty object, not a goal_declared key with an empty string, and
// no goal line is printed.
TEST_F(RunOnTest, StartsWithoutGoalSendingAnEmptyPayload) {
  const std::string out = runOn("");

  const auto loaded = state::LoadSession();
  ASSERT_TRUE(loaded.active);
  EXPECT_EQ(loaded.state.goal, "");
  EXPECT_EQ(out, "veze: session started (" + shortID(loaded.state.sessionId) + ")\n");
  const auto signals = signalsSeen();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0]["payload"], nlohmann::json::object());
}

// The new goal is dropped: an active, unpaused session keeps its record byte for byte.
TEST_F(RunOnTest, AnActiveSessionIsReportedAndNothingIsSent) {
  activeSession("ship it");
  const std::string before = sessionBytes();

  EXPECT_EQ(runOn("another goal"), "veze: session 3f1c9a2e already active\n");
  EXPECT_EQ(sessionBytes(), before);
  EXPECT_THAT(engine_.requests(), IsEmpty());
}

// Resuming sends resume true, plus the snapshot id only when the record holds one. The record then
// loses the pause and the snapshot but keeps its goal and session id.
TEST_F(RunOnTest, ResumesAPausedSessionWithItsSnapshot) {
  const struct {
    std::string snapshot;
    nlohmann::json payload;
  } cases[] = {
      {"9b0c1d2e-3f40-4152-8637-48596a7b8c9d",
       {{"resume", true}, {"context_snapshot_id", "9b0c1d2e-3f40-4152-8637-48596a7b8c9d"}}},
      {"", {{"resume", true}}},
  };
  for (const auto& c : cases) {
    // The engine outlives each case, so earlier requests must go or the count of one below would
    // fail on the second pass.
    engine_.server().clearRequests();
    activeSession("ship it", true, c.snapshot);

    EXPECT_EQ(runOn(""), "veze: resuming paused session (3f1c9a2e)\n");

    const auto loaded = state::LoadSession();
    EXPECT_FALSE(loaded.state.paused);
    EXPECT_EQ(loaded.state.contextSnapshotId, "");
    EXPECT_EQ(loaded.state.goal, "ship it");
    const auto signals = signalsSeen();
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0]["session_id"], kSession);
    EXPECT_EQ(signals[0]["signal_type"], "session-start");
    EXPECT_EQ(signals[0]["payload"], c.payload);
  }
}

// The resuming line is printed first and the refusal follows on a second line. The pause stays
// lifted, so the next run would find an active session.
TEST_F(RunOnTest, AResumeTheEngineRefusesIsPrintedAndStillSucceeds) {
  activeSession("", true, "9b0c1d2e-3f40-4152-8637-48596a7b8c9d");
  engine_.setReply("/signal", 409, R"({"error":"conflict"})");

  EXPECT_EQ(runOn(""),
            "veze: resuming paused session (3f1c9a2e)\n"
            "veze: session resumed (3f1c9a2e) — engine refused (HTTP 409): {\"error\":\"conflict\"}\n");
  EXPECT_FALSE(state::LoadSession().state.paused);
}

TEST_F(RunOnTest, AStartTheEngineNeverHeardOfStillLeavesTheSession) {
  engineUnreachable();

  const std::string out = runOn("ship it");

  const auto loaded = state::LoadSession();
  ASSERT_TRUE(loaded.active);
  EXPECT_THAT(out,
              StartsWith("veze: session started (" + shortID(loaded.state.sessionId) + ")" +
                         std::string(kUnreachable) + "https://api.veze.localhost/engine/v1/signal err="));
  // The goal line belongs to a successful start; here the failure text takes its place.
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("goal →")));
}

TEST_F(RunOnTest, WithoutCredentialsTheSessionStartsLocallyAndSaysWhatToDo) {
  removeBundle();

  const std::string out = runOn("");

  EXPECT_TRUE(state::LoadSession().active);
  // The exact comparison shows that the credentials message replaces the "session started" line,
  // although the session is active in the record.
  EXPECT_EQ(out, "veze: " + std::string(kNotProvisionedMessage) + "\n");
}

TEST_F(RunOnTest, StartSignalFailuresAreWordedForTheUser) {
  const transport::Signer signer{.deviceHash = std::string(test::kTestDeviceHash),
                                 .sessionId = kSession,
                                 .key = hexDecode(test::kTestSessionKeyHex).value()};
  transport::Signer wrongKey = signer;
  // A well-formed signer with a key the engine does not hold, so the request is sent and its
  // signature is rejected.
  wrongKey.key = std::string(32, 'k');

  auto refusedSignature = emitSessionStartSignal(wrongKey, kSession, "cli", nlohmann::json::object());
  ASSERT_FALSE(refusedSignature);
  EXPECT_EQ(refusedSignature.error().message(),
            "session started (3f1c9a2e) — authentication failed. The engine rejected this device's request "
            "signature; contact support to re-provision the device.");

  // The correct key is used from here on, so the engine gets as far as giving the configured
  // reply.
  engine_.setReply("/signal", 400, "bad goal");
  auto refused = emitSessionStartSignal(signer, kSession, "codex", nlohmann::json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "session started (3f1c9a2e) — engine refused (HTTP 400): bad goal");

  engineUnreachable();
  auto unreachable = emitSessionStartSignal(signer, kSession, "cli", nlohmann::json::object());
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error().message(),
              StartsWith("session started (3f1c9a2e)" + std::string(kUnreachable)));
}

// The tool name comes from the caller and the device hash from the signer, and both must appear in
// the signal's body.
TEST_F(RunOnTest, StartSignalCarriesTheGivenTool) {
  const transport::Signer signer{.deviceHash = std::string(test::kTestDeviceHash),
                                 .sessionId = kSession,
                                 .key = hexDecode(test::kTestSessionKeyHex).value()};
  ASSERT_TRUE(emitSessionStartSignal(signer, kSession, "codex", {{"goal_declared", "x"}}));
  const auto signals = signalsSeen();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0]["tool"], "codex");
  EXPECT_EQ(signals[0]["device_hash"], test::kTestDeviceHash);
}

}  // namespace
}  // namespace veze::sessions
