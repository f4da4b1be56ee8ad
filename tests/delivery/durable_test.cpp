/*
 * Drives engine requests through the on-disk spool against a fake engine, and checks what was
 * sent, what stays queued and what the caller is told. A request is stored first, then posted
 * while an "enqueued" event travels beside it, and a closing event reports the outcome. On success
 * the entry is removed; on failure it stays with its attempt count and error, and the caller gets
 * a neutral 202. Replay works through older entries under a limit and a back-off. The spool files,
 * the counters and the engine's request log are the state that the tests compare.
 */
#include "delivery/durable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "config/deployment.h"
#include "delivery/engine_traffic.h"
#include "delivery/runtime_event.h"
#include "fake_engine.h"
#include "file_util.h"
#include "spool/spool.h"
#include "temp_env.h"

namespace veze::delivery {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const std::string kSession = "3f1c9a2e-5b7d-4c1a-9e8f-0a1b2c3d4e5f";
const std::string kBody = R"({"type":"post-tool","n":1})";
// Compared byte for byte with the answer for a queued signal, so key order and spacing matter.
const std::string kNeutral =
    R"({"combined_score":0,"context_pct":0,"decision":"log","gate":null,"guidance":null,)"
    R"("intervention_type":"none","nudge":null,"outcome_id":null,"reason":"agent-spooled","rule_type":null,)"
    R"("session_phase":"active","threshold":0.65,"token_budget":30000,"tokens_used":0})";

// Signs with the test device and key that the fake engine accepts. The session can be replaced,
// which the blank-session test uses.
transport::Signer testSigner(std::string sessionId = kSession) {
  return transport::Signer{.deviceHash = std::string(test::kTestDeviceHash),
                           .sessionId = std::move(sessionId),
                           .key = hexDecode(test::kTestSessionKeyHex).value()};
}

// A data directory holding the test bundle in the plain keystore, and the
// fake engine that trusts it.
class DurableTest : public ::testing::Test {
 protected:
  DurableTest() {
    test::provisionTestBundle(env_);
    // EngineTraffic is shared by the whole process, so what one test left there would otherwise
    // carry over into the next.
    EngineTraffic::ofProcess().bound(std::nullopt);  // a fresh process
  }

  // Reads the spool from disk on each call, so it shows the state after the last delivery. A spool
  // that can't be listed fails at value().
  std::vector<spool::Pending> pending() { return spool::List(env_.dataDir(), 0).value(); }
  spool::SpoolStats stats() { return spool::Stats(env_.dataDir()).value(); }

  // Engine paths of the requests the engine saw, in order.
  std::vector<std::string> paths() {
    std::vector<std::string> seen;
    for (const auto& request : engine_.requests()) seen.push_back(request.path);
    return seen;
  }
  std::vector<nlohmann::json> events() {
    std::vector<nlohmann::json> seen;
    for (const auto& request : engine_.requests()) {
      // Matches the exact path, so events sent to another base URL, where the path has the
      // /engine/v1 prefix, are not collected here.
      if (request.path == "/spool-runtime") seen.push_back(nlohmann::json::parse(request.body));
    }
    return seen;
  }

  // Makes every base URL refuse connections.
  void takeEngineDown() { engine_.server().stop(); }

  // Tests reach the spool and the bundle through this directory. The engine lives beside it, and
  // stopping it leaves the queue on disk untouched.
  test::TempEnv env_;
  test::FakeEngine engine_;
};

TEST_F(DurableTest, AcceptedRequestPassesThroughTheSpool) {
  engine_.setReply("/signal", 200, R"({"decision":"allow"})");
  const transport::CallResult result = postEngineDurable("signal", "/signal", kSession, testSigner(), kBody);

  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, R"({"decision":"allow"})");
  EXPECT_THAT(pending(), IsEmpty());
  // Even a request that is accepted at once is counted as enqueued, because it went through the
  // spool before it was sent.
  EXPECT_EQ(stats().enqueued, 1);
  EXPECT_EQ(stats().delivered, 1);
  EXPECT_EQ(stats().failed, 0);

  // The "enqueued" event and the request travel side by side; the closing
  // event comes last.
  const auto seenPaths = paths();
  ASSERT_EQ(seenPaths.size(), 3u);
  // The first two requests run at the same time, so either may be logged first. Comparing them in
  // order would make the test flaky.
  EXPECT_THAT(std::vector(seenPaths.begin(), seenPaths.begin() + 2),
              UnorderedElementsAre("/spool-runtime", "/signal"));
  EXPECT_EQ(seenPaths[2], "/spool-runtime");
  for (const auto& request : engine_.requests()) {
    EXPECT_TRUE(request.accepted) << request.path;
    if (request.path == "/signal") {
      EXPECT_EQ(request.body, kBody);
    }
  }

  const auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["outcome"], "enqueued");
  EXPECT_EQ(seen[0]["details"],
            (nlohmann::json{{"reason", "pre_delivery"}, {"kind", "signal"}, {"path", "/signal"}}));
  // The counters in an event belong to its own moment: one pending and none delivered before the
  // post, the reverse after it.
  EXPECT_EQ(seen[0]["pending"], 1);
  EXPECT_EQ(seen[0]["delivered"], 0);
  EXPECT_EQ(seen[1]["outcome"], "delivered");
  EXPECT_EQ(seen[1]["details"],
            (nlohmann::json{{"reason", "inline_delivery"}, {"kind", "signal"}, {"path", "/signal"}}));
  EXPECT_EQ(seen[1]["pending"], 0);
  EXPECT_EQ(seen[1]["delivered"], 1);
  EXPECT_EQ(seen[1]["session_id"], kSession);
}

TEST_F(DurableTest, SlowEnqueuedEventNeitherHoldsUpTheRequestNorFallsBehindTheClosingEvent) {
  // Holds back the answer to the event for 400 ms. If the request waited for the event, /signal
  // would not be first in the log. If the closing event didn't wait, it would overtake the delayed
  // one.
  engine_.failOn(std::string(config::kEngineHost), "/spool-runtime",
                 devengine::Failure::Delay(std::chrono::milliseconds(400)));
  const transport::CallResult result = postEngineDurable("signal", "/signal", kSession, testSigner(), kBody);
  EXPECT_EQ(result.status, 200);

  // In the order the engine answered them.
  const auto requests = engine_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/signal");
  const auto enqueued = nlohmann::json::parse(requests[1].body);
  const auto delivered = nlohmann::json::parse(requests[2].body);
  EXPECT_EQ(enqueued["outcome"], "enqueued");
  EXPECT_EQ(delivered["outcome"], "delivered");
  // The event reports the spool as it was when the request went out.
  EXPECT_EQ(enqueued["pending"], 1);
  EXPECT_EQ(enqueued["delivered"], 0);
  EXPECT_EQ(delivered["pending"], 0);
  EXPECT_EQ(delivered["delivered"], 1);
  // The event beside the request has a connection of its own; the closing
  // event reuses the request's.
  EXPECT_NE(requests[1].peer, requests[0].peer);
  EXPECT_EQ(requests[2].peer, requests[0].peer);
}

// Tries two failures of the event, a dropped connection and a 503 answer. Both affect one host and
// path, so the signal itself is untouched.
TEST_F(DurableTest, EnqueuedEventFailingBesideTheRequestCostsTheRequestNothing) {
  for (const auto& failure :
       {devengine::Failure::DropAfterRead(), devengine::Failure::Status(503, R"({"error":"busy"})")}) {
    engine_.failOn(std::string(config::kEngineHost), "/spool-runtime", failure);
    // The engine keeps its log across both rounds, so counting starts where the previous round
    // ended.
    const auto before = engine_.requests().size();
    const transport::CallResult result =
        postEngineDurable("signal", "/signal", kSession, testSigner(), kBody);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.status, 200);
    EXPECT_THAT(pending(), IsEmpty());

    // The events moved on to the next base URL, still in their order; the
    // request went out once.
    const auto requests = engine_.requests();
    std::vector<std::string> accepted;
    int signals = 0;
    for (std::size_t i = before; i < requests.size(); ++i) {
      // The comparison adds 1 or 0. The total must be 1, because moving the events to another base
      // URL must not send the request again.
      signals += requests[i].path == "/signal";
      if (requests[i].accepted && requests[i].path != "/signal") {
        EXPECT_EQ(requests[i].host, config::kApexHost);
        EXPECT_EQ(requests[i].path, "/engine/v1/spool-runtime");
        accepted.push_back(nlohmann::json::parse(requests[i].body)["outcome"].get<std::string>());
      }
    }
    EXPECT_EQ(signals, 1);
    EXPECT_THAT(accepted, ElementsAre("enqueued", "delivered"));
  }
  // The counters live in the data directory, which both rounds share, so the two deliveries add
  // up.
  EXPECT_EQ(stats().delivered, 2);
}

TEST_F(DurableTest, UnreachableEngineQueuesAndAnswersNeutrally) {
  takeEngineDown();
  // The kind decides the neutral answer: a signal gets a full decision that does nothing,
  // telemetry gets a short confirmation.
  for (const auto& [kind, path, neutral] : {std::tuple{"signal", "/signal", kNeutral},
                                            {"telemetry", "/telemetry", std::string(R"({"queued":true})")}}) {
    const transport::CallResult result = postEngineDurable(kind, path, kSession, testSigner(), kBody);
    EXPECT_FALSE(result.error);
    // No engine answered, so this status is made locally to say that the request was accepted for
    // later.
    EXPECT_EQ(result.status, 202);
    EXPECT_EQ(result.body, neutral);
  }

  const auto queued = pending();
  ASSERT_EQ(queued.size(), 2u);
  for (const spool::Pending& item : queued) {
    // One attempt each: the second call doesn't try the first entry again.
    EXPECT_EQ(item.entry.attempts, 1);
    // The recorded error names the last base URL that was tried, so this also pins which host
    // comes last.
    const std::string last = "https://" + std::string(config::kApiHost) + "/engine/v1" + item.entry.path;
    EXPECT_THAT(item.entry.lastError,
                ::testing::StartsWith("veze: all engine endpoints failed; last=" + last + " err="));
  }
  EXPECT_EQ(stats().enqueued, 2);
  EXPECT_EQ(stats().failed, 2);
}

TEST_F(DurableTest, FinalRefusalKeepsTheRequestWithTheHttpMessage) {
  // 250 characters in all, of which the message keeps 180: the 150 x and the first 30 y.
  const std::string longBody = std::string(150, 'x') + std::string(100, 'y');
  // The white space around the body is trimmed before the cut. Otherwise the newline and two
  // spaces in front would use up three of the 180 places.
  engine_.setReply("/signal", 422, "\n  " + longBody + "  \n");
  const transport::CallResult result = postEngineDurable("signal", "/signal", kSession, testSigner(), kBody);
  EXPECT_FALSE(result.error);
  // The caller sees the neutral 202 even though the engine said 422. The real status is kept in
  // the spool entry and in the closing event.
  EXPECT_EQ(result.status, 202);
  EXPECT_EQ(result.body, kNeutral);

  const std::string message = "HTTP 422: " + longBody.substr(0, 180);
  const auto queued = pending();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].entry.lastError, message);

  const auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]["outcome"], "failed");
  EXPECT_EQ(seen[1]["details"], (nlohmann::json{{"reason", "inline_delivery_failed"},
                                                {"kind", "signal"},
                                                {"path", "/signal"},
                                                {"http_status", 422},
                                                {"error", message}}));
  EXPECT_EQ(seen[1]["failed"], 1);
  EXPECT_EQ(seen[1]["pending"], 1);
  // The event is built after the failure was recorded, so it already counts the attempt that just
  // failed.
  EXPECT_EQ(seen[1]["oldest_pending_attempts"], 1);
}

TEST_F(DurableTest, UnwritableSpoolPassesTheEngineAnswerThrough) {
  // A plain file where the folder should be makes storing the request fail. Without a stored copy
  // there is nothing to retry later, so the engine's answer is handed over as it is.
  test::writeText(env_.dataDir() / "spool", "not a folder");
  engine_.setReply("/signal", 200, R"({"decision":"allow"})");
  const transport::CallResult accepted =
      postEngineDurable("signal", "/signal", kSession, testSigner(), kBody);
  EXPECT_FALSE(accepted.error);
  EXPECT_EQ(accepted.status, 200);

  engine_.setReply("/signal", 400, R"({"error":"bad"})");
  const transport::CallResult refused = postEngineDurable("signal", "/signal", kSession, testSigner(), kBody);
  // Here a refusal surfaces as an error with the engine's own status and body, where a queued
  // request would have answered 202.
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"error":"bad"})");
  EXPECT_THAT(paths(), ElementsAre("/signal", "/signal"));  // nothing queued, nothing reported
}

// Runtime events belong to a session, so neither an empty one nor one of spaces sends any. The
// request itself is still delivered and counted.
TEST_F(DurableTest, BlankSessionSendsNoRuntimeEvents) {
  for (const std::string session : {"", "  "}) {
    const transport::CallResult result =
        postEngineDurable("firewall", "/firewall/verdict", session, testSigner(""), kBody + session);
    EXPECT_EQ(result.status, 200);
  }
  EXPECT_THAT(paths(), ElementsAre("/firewall/verdict", "/firewall/verdict"));
  EXPECT_EQ(stats().delivered, 2);
}

// One more than the limit is queued, so exactly one old entry must be left behind. The new request
// is not part of that limit: the engine sees ten old bodies and then the new one, eleven in all.
TEST_F(DurableTest, ReplayDeliversOnlyTheTenOldest) {
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(
        spool::Enqueue(env_.dataDir(), "signal", "POST", "/signal", kSession, "old-" + std::to_string(i)));
  }
  const transport::CallResult result = postEngineDurable("signal", "/signal", kSession, testSigner(), kBody);
  EXPECT_EQ(result.status, 200);

  std::vector<std::string> signals;
  for (const auto& request : engine_.requests()) {
    if (request.path == "/signal") signals.push_back(request.body);
    EXPECT_TRUE(request.accepted) << request.path;
  }
  ASSERT_EQ(signals.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(signals[i], "old-" + std::to_string(i));
  EXPECT_EQ(signals[10], kBody);

  const auto left = pending();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(*spool::Body(left[0].entry), "old-10");
  // Zero attempts means that the entry over the limit wasn't tried at all, rather than tried and
  // refused.
  EXPECT_EQ(left[0].entry.attempts, 0);
  // Replay events give their own reason and carry no kind, unlike the events of a direct delivery.
  EXPECT_EQ(events()[0]["details"], (nlohmann::json{{"reason", "replay"}, {"path", "/signal"}}));
}

TEST_F(DurableTest, ReplayRespectsBackOffAndReportsFailures) {
  auto queued = spool::Enqueue(env_.dataDir(), "telemetry", "POST", "/telemetry", kSession, kBody);
  ASSERT_TRUE(queued);
  engine_.setReply("/telemetry", 409, "conflict");

  // A fresh entry has no attempts and no pause, so this first replay sends it. The 409 answer then
  // sets the count to 1.
  replayEngineSpool();
  EXPECT_EQ(pending()[0].entry.attempts, 1);

  // Nine failures, the last 100 s ago: the 256 s pause still holds.
  spool::Entry entry = pending()[0].entry;
  entry.attempts = 9;
  // 100'000'000'000 ns are 100 s, which is less than the pause of 256 s, so the entry must be
  // passed over.
  entry.lastAttemptAt =
      Timestamp::fromUnixNanos(Timestamp::nowUtc().utc.time_since_epoch().count() - 100'000'000'000);
  // Overwrites the stored entry in place, which saves the test from failing nine times and
  // waiting.
  test::writeText(queued->path, *spool::encodeEntry(entry));
  replayEngineSpool();

  // One request and one event, both from the first replay. The second replay adds nothing to the
  // log.
  EXPECT_THAT(paths(), ElementsAre("/telemetry", "/spool-runtime"));
  EXPECT_EQ(events()[0]["outcome"], "failed");
  EXPECT_EQ(events()[0]["details"], (nlohmann::json{{"reason", "replay_delivery_failed"},
                                                    {"path", "/telemetry"},
                                                    {"http_status", 409},
                                                    {"error", "HTTP 409: conflict"}}));
}

// An entry whose body can't be decoded counts as a failed attempt and is reported, yet it stays in
// the queue.
TEST_F(DurableTest, UndecodableBodyIsNeverSent) {
  auto queued = spool::Enqueue(env_.dataDir(), "signal", "POST", "/signal", kSession, kBody);
  ASSERT_TRUE(queued);
  // Starts from the original entry on each call, so the given count replaces whatever the previous
  // replay stored.
  auto rewrite = [&](std::int64_t attempts) {
    spool::Entry entry = queued->entry;
    entry.bodyB64 = "%%not base64%%";
    entry.attempts = attempts;
    // An attempt this long ago puts the entry past its pause, so the back-off can't hide the
    // decoding failure.
    entry.lastAttemptAt = Timestamp::fromUnixNanos(1'600'000'000'000'000'000);  // long ago
    test::writeText(queued->path, *spool::encodeEntry(entry));
  };

  rewrite(0);
  replayEngineSpool();
  EXPECT_EQ(pending()[0].entry.attempts, 1);
  rewrite(1);
  replayEngineSpool();
  EXPECT_EQ(pending()[0].entry.attempts, 2);
  EXPECT_THAT(pending()[0].entry.lastError, ::testing::StartsWith("illegal base64 data"));

  // The two replays each send one event and no /signal, which proves that the broken body never
  // left.
  EXPECT_THAT(paths(), ElementsAre("/spool-runtime", "/spool-runtime"));
  for (const auto& event : events()) {
    EXPECT_EQ(event["outcome"], "failed");
    EXPECT_EQ(event["details"], (nlohmann::json{{"reason", "decode_body"}}));
  }
}

// The key is needed to sign, so without the bundle nothing can be sent. The attempt is still
// recorded with its error, and no runtime event goes out.
TEST_F(DurableTest, ReplayWithoutCredentialsRecordsTheKeystoreError) {
  std::filesystem::remove(env_.dataDir() / "bundle.json");
  ASSERT_TRUE(spool::Enqueue(env_.dataDir(), "signal", "POST", "/signal", kSession, kBody));
  replayEngineSpool();
  const auto left = pending();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].entry.attempts, 1);
  EXPECT_FALSE(left[0].entry.lastError.empty());
  EXPECT_THAT(paths(), IsEmpty());
}

// Telemetry has its own short answer, while signal and firewall share the neutral decision.
TEST(NeutralQueuedResponse, IsByteExactPerKind) {
  EXPECT_EQ(neutralQueuedResponse("signal"), kNeutral);
  EXPECT_EQ(neutralQueuedResponse("firewall"), kNeutral);
  EXPECT_EQ(neutralQueuedResponse("telemetry"), R"({"queued":true})");
}

TEST(DeliveryErrorMessage, PrefersTheErrorElseTrimsAndCutsTheBody) {
  // A transport error wins over status and body, both of which are ignored then.
  EXPECT_EQ(deliveryErrorMessage(0, "ignored", Error("veze: all engine endpoints failed")),
            "veze: all engine endpoints failed");
  EXPECT_EQ(deliveryErrorMessage(400, " \t{\"error\":\"bad\"}\r\n", std::nullopt),
            R"(HTTP 400: {"error":"bad"})");
  // An empty body leaves the prefix with its trailing space, so code that compares messages must
  // not trim it.
  EXPECT_EQ(deliveryErrorMessage(500, "", std::nullopt), "HTTP 500: ");
  // One character over the limit: of 181 the last is dropped, and nothing marks the cut.
  EXPECT_EQ(deliveryErrorMessage(422, std::string(181, 'a'), std::nullopt),
            "HTTP 422: " + std::string(180, 'a'));
}

TEST(SpoolRuntimeEvent, EncodesKeysAscendingAndLeavesEmptyDetailsOut) {
  // Distinct values for most counters reveal a mix-up between fields. updatedAt has no key in the
  // event.
  const spool::SpoolStats stats{.updatedAt = {},
                                .enqueued = 5,
                                .delivered = 3,
                                .failed = 2,
                                .pendingCount = 2,
                                .oldestPendingAgeSec = 61,
                                .oldestPendingAttempts = 1};
  // 2025-03-01T09:15:02.5+01:00, reported in UTC to the second.
  const Timestamp at = Timestamp::fromUnixNanos(1740816902'500000000, 3600);
  // The offset of one hour turns 09:15:02 into 08:15:02Z, and the half second is dropped rather
  // than rounded up.
  EXPECT_EQ(
      *encodeSpoolRuntimeEvent("failed", "s-1", stats, {{"reason", "decode_body"}}, at),
      R"({"delivered":3,"details":{"reason":"decode_body"},"endpoint":"spool","enqueued":5,"failed":2,)"
      R"("oldest_pending_age_sec":61,"oldest_pending_attempts":1,"outcome":"failed","pending":2,)"
      R"("session_id":"s-1","source_kind":"agent_spool","tool":"dado-ruzaz","ts":"2025-03-01T08:15:02Z"})");
  // With an empty object the "details" key is left out entirely, instead of being written as {}.
  EXPECT_EQ(
      *encodeSpoolRuntimeEvent("enqueued", "s-1", stats, nlohmann::json::object(), at),
      R"({"delivered":3,"endpoint":"spool","enqueued":5,"failed":2,)"
      R"("oldest_pending_age_sec":61,"oldest_pending_attempts":1,"outcome":"enqueued","pending":2,)"
      R"("session_id":"s-1","source_kind":"agent_spool","tool":"dado-ruzaz","ts":"2025-03-01T08:15:02Z"})");
}

TEST(SpoolRuntimeEvent, NeedsASigner) {
  test::TempEnv env;
  test::FakeEngine engine;
  // Without a signer the call returns without sending. The second call, with a signer, shows that
  // the engine is reachable, so the total of one belongs to that call.
  emitSpoolRuntimeEvent("enqueued", kSession, nullptr, {});
  const transport::Signer signer = testSigner();
  emitSpoolRuntimeEvent("enqueued", kSession, &signer, {});
  EXPECT_EQ(engine.requests().size(), 1u);
}

}  // namespace
}  // namespace veze::delivery
