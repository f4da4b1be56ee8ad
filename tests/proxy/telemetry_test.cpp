/*
 * Checks proxy turn reports at three levels: building a turn, encoding its body, and sending it to
 * a fake engine. The sending tests go through one fixture helper, which pairs a turn with a fixed
 * reporter and a fresh deadline, then read back the requests the engine recorded. The session
 * travels in the turn, not in the reporter, so a turn needs its uuid filled in before it can be
 * sent.
 */
#include "proxy/telemetry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "config/deployment.h"
#include "fake_engine.h"
#include "temp_env.h"

namespace veze::proxy {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

const std::string kSession = "0d9f3c52-8a41-4e0b-9b9e-5a3c2f1e7d60";

// The signer's session is left empty on purpose: the sending tests expect the session header to
// come from the turn's uuid.
Reporter testReporter() {
  return Reporter{.signer = transport::Signer{.deviceHash = std::string(test::kTestDeviceHash),
                                              .sessionId = "",
                                              .key = hexDecode(test::kTestSessionKeyHex).value()},
                  .userId = "user-1"};
}

// The four counts are input 25, output 15, thinking 3 and cache read 100; the body test shows
// where each one lands. An empty session gives a turn that emitProxyTelemetry refuses.
TelemetryTurn sampleTurn(std::string session = kSession) {
  TelemetryTurn turn = buildTelemetryTurn("claude-sonnet-4", "anthropic", "cursor", 25, 15, 3, 100);
  turn.uuid = std::move(session);
  return turn;
}

// Two turns built from equal arguments must still differ in turnUuid, while uuid stays empty for
// the caller to fill in.
TEST(TelemetryTurnTest, BuildsAFreshTurnWithoutSession) {
  const TelemetryTurn a = buildTelemetryTurn("gpt-4o", "openai", "proxy", 1, 2, 0, 0);
  const TelemetryTurn b = buildTelemetryTurn("gpt-4o", "openai", "proxy", 1, 2, 0, 0);
  EXPECT_TRUE(a.uuid.empty());
  EXPECT_TRUE(crypto::looksLikeUuid(a.turnUuid));
  EXPECT_NE(a.turnUuid, b.turnUuid);
  EXPECT_THAT(a.timestamp, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
}

TEST(TelemetryTurnTest, BodyHasElevenKeysInAscendingOrder) {
  TelemetryTurn turn = sampleTurn();
  turn.turnUuid = "7c6b2f0e-1d2a-4b3c-8d4e-5f6a7b8c9d0e";
  turn.timestamp = "2026-12-15T09:00:00Z";
  turn.model = "<m&>";
  EXPECT_EQ(encodeTelemetryBody(turn, "user-1").value(),
            R"({"cache_tokens_read":100,"model":"\u003cm\u0026\u003e","provider":"anthropic",)"
            R"("session_id":"0d9f3c52-8a41-4e0b-9b9e-5a3c2f1e7d60","thinking_tokens":3,"tokens_in":25,)"
            R"("tokens_out":15,"tool":"cursor","ts":"2026-12-15T09:00:00Z",)"
            R"("turn_uuid":"7c6b2f0e-1d2a-4b3c-8d4e-5f6a7b8c9d0e","user_id":"user-1"})");
  // Empty strings and zero counts are written out, so a default turn still yields all eleven keys.
  EXPECT_EQ(encodeTelemetryBody(TelemetryTurn{}, "").value(),
            R"({"cache_tokens_read":0,"model":"","provider":"","session_id":"","thinking_tokens":0,)"
            R"("tokens_in":0,"tokens_out":0,"tool":"","ts":"","turn_uuid":"","user_id":""})");
}

class TelemetryEmitTest : public ::testing::Test {
 protected:
  Status emit(const TelemetryTurn& turn, std::chrono::milliseconds deadline = 5s) {
    // The relative timeout becomes an absolute steady-clock deadline at each call, so one report
    // does not use up the next one's time.
    return emitProxyTelemetry(std::chrono::steady_clock::now() + deadline, turn, testReporter());
  }

  test::TempEnv env_;
  test::FakeEngine engine_;
};

TEST_F(TelemetryEmitTest, SignsEachReportForItsTurnsSession) {
  ASSERT_TRUE(emit(sampleTurn()).has_value());
  ASSERT_TRUE(emit(sampleTurn()).has_value());
  const auto requests = engine_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_TRUE(request.accepted);  // the engine checked the signature over the exact body
    EXPECT_EQ(request.host, config::kEngineHost);
    EXPECT_EQ(request.path, "/engine/v1/telemetry");
    EXPECT_EQ(request.headers.at("x-veze-session"), kSession);
    EXPECT_EQ(request.headers.at("x-veze-device"), test::kTestDeviceHash);
    EXPECT_EQ(request.headers.at("user-agent"), "dado-ruzaz/" + std::string(config::kVersion) + " (proxy)");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
  }
  EXPECT_NE(requests[0].headers.at("x-veze-nonce"), requests[1].headers.at("x-veze-nonce"));
  EXPECT_NE(requests[0].body, requests[1].body);  // different turn ids
}

// The missing session is reported as an error before any request goes out.
TEST_F(TelemetryEmitTest, TurnWithoutSessionIsNotSent) {
  EXPECT_EQ(emit(sampleTurn("")).error().message(), "turn session UUID is empty");
  EXPECT_TRUE(engine_.requests().empty());
}

TEST_F(TelemetryEmitTest, EngineStatusDecidesSuccess) {
  const std::string host(config::kEngineHost);
  engine_.setReply("/telemetry", 202, "{}");
  EXPECT_TRUE(emit(sampleTurn()).has_value());
  // A 202 counts as success just as the default reply does, while 400 and 500 both become errors
  // that carry the status but not the body "no".
  for (int status : {400, 500}) {
    engine_.failOn(host, "/engine/v1/telemetry", devengine::Failure::Status(status, "no"));
    EXPECT_EQ(emit(sampleTurn()).error().message(), "telemetry rejected: HTTP " + std::to_string(status));
  }
}

TEST_F(TelemetryEmitTest, SlowOrAbsentEngineFailsTheReport) {
  // The 3 s delay is far longer than the 300 ms deadline, so the report has to fail by timing out
  // instead of waiting for the reply.
  engine_.failOn(std::string(config::kEngineHost), "", devengine::Failure::Delay(3s));
  auto slow = emit(sampleTurn(), 300ms);
  ASSERT_FALSE(slow.has_value());
  EXPECT_THAT(slow.error().message(), StartsWith("failed to post telemetry: Post \"https://"));

  engine_.failOn(std::string(config::kEngineHost), "", devengine::Failure::Refuse());
  EXPECT_THAT(emit(sampleTurn()).error().message(), StartsWith("failed to post telemetry: "));
}

}  // namespace
}  // namespace veze::proxy
