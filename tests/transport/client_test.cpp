/*
 * Tests the HTTP client against a fake engine that records each request and can be told to fail by
 * host and path. Do sends to one URL: it signs the request if there is a signer, refuses hosts
 * outside the service and reuses idle connections. DoAny walks the list from EngineURLs and moves
 * to the next URL when IsRetriableDeliveryFailure would call the outcome retriable. The paced form
 * also asks an AttemptPacer before each URL and tells it how the attempt ended. Most tests compare
 * the recorded hosts, headers and peers, since the result alone does not show the route taken.
 */
#include "transport/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "blackhole.h"
#include "config/deployment.h"
#include "fake_engine.h"
#include "temp_env.h"
#include "transport/http_exchange.h"

namespace veze::transport {
namespace {

using devengine::Failure;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Copied into std::string so that the tests can build URLs and messages with +.
const std::string kEngine(config::kEngineHost);
const std::string kApex(config::kApexHost);
const std::string kApi(config::kApiHost);
const std::string kBody = R"({"type":"post-tool","n":1})";

Signer testSigner(std::string sessionId = "3f1c9a2e-5b7d-4c1a-9e8f-0a1b2c3d4e5f") {
  return Signer{.deviceHash = std::string(test::kTestDeviceHash),
                .sessionId = std::move(sessionId),
                .key = hexDecode(test::kTestSessionKeyHex).value()};
}

// Lists host and path in the order of arrival. A connection refused during the handshake leaves no
// entry, because no request was read.
std::vector<std::string> hostsSeen(const test::FakeEngine& engine) {
  std::vector<std::string> hosts;
  for (const auto& request : engine.requests()) hosts.push_back(request.host + request.path);
  return hosts;
}

// The order is the order of fallback. Only the two later hosts put /engine/v1 before the path.
TEST(EngineURLs, PrimaryThenApexThenApi) {
  EXPECT_THAT(EngineURLs("/signal"),
              ElementsAre("https://" + kEngine + "/signal", "https://" + kApex + "/engine/v1/signal",
                          "https://" + kApi + "/engine/v1/signal"));
}

TEST(ClientDo, SignedPostCarriesHeadersTheEngineVerifies) {
  test::FakeEngine engine;
  const CallResult result = Client::New(testSigner()).Do("POST", EngineURLs("/signal")[0], kBody);

  ASSERT_FALSE(result.error) << result.error->message();
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, devengine::signalReply());
  const auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  EXPECT_TRUE(seen.accepted) << seen.status;
  EXPECT_EQ(seen.body, kBody);
  EXPECT_EQ(seen.headers.at("content-type"), "application/json");
  EXPECT_EQ(seen.headers.at("user-agent"), "veze");
  EXPECT_EQ(seen.headers.at("x-veze-device"), test::kTestDeviceHash);
  EXPECT_EQ(seen.headers.at("x-veze-session"), "3f1c9a2e-5b7d-4c1a-9e8f-0a1b2c3d4e5f");
  EXPECT_THAT(seen.headers.at("x-veze-timestamp"), MatchesRegex("[0-9]+"));
  // 32 hex digits stand for 16 bytes of nonce, and 64 for a 32-byte signature.
  EXPECT_THAT(seen.headers.at("x-veze-nonce"), MatchesRegex("[0-9a-f]{32}"));
  EXPECT_THAT(seen.headers.at("x-veze-signature"), MatchesRegex("[0-9a-f]{64}"));
  // libcurl adds Accept to requests by default and can add Expect to a POST, so both have to be
  // suppressed for these checks to hold.
  EXPECT_FALSE(seen.headers.contains("accept"));
  EXPECT_FALSE(seen.headers.contains("expect"));
}

TEST(ClientDo, EmptySessionIdStillVerifies) {
  test::FakeEngine engine;
  const CallResult result = Client::New(testSigner("")).Do("POST", EngineURLs("/telemetry")[0], kBody);

  ASSERT_FALSE(result.error) << result.error->message();
  const auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The engine checked the signature over "device||timestamp|nonce|hash".
  EXPECT_TRUE(requests[0].accepted) << requests[0].status;
}

TEST(ClientDo, EveryRequestDrawsAFreshNonceOnOneConnection) {
  test::FakeEngine engine;  // rejects a nonce it has seen before
  const Client client = Client::New(testSigner());
  // The client and the body are the same both times, so a nonce kept per client would make the
  // second request fail.
  for (int i = 0; i < 2; ++i) {
    const CallResult result = client.Do("POST", EngineURLs("/signal")[0], kBody);
    ASSERT_FALSE(result.error) << result.error->message();
    EXPECT_EQ(result.status, 200);
  }
  const auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].headers.at("x-veze-nonce"), requests[1].headers.at("x-veze-nonce"));
  EXPECT_NE(requests[0].headers.at("x-veze-signature"), requests[1].headers.at("x-veze-signature"));
  EXPECT_EQ(requests[0].peer, requests[1].peer) << "the second request should reuse the connection";
}

TEST(ClientDo, OwnConnectionsAreNeitherTakenFromNorLeftInThePool) {
  test::FakeEngine engine;
  const Client pooled = Client::New(testSigner());
  const Client own = pooled.onOwnConnections();
  // The requests are numbered 0 to 3 in this order. Request 3 comes back on the connection of
  // request 0, so the two in between neither used it up nor replaced it. Requests 1 and 2 differ
  // from each other as well: an own connection is not kept even for the same client's next call.
  for (const Client* client : {&pooled, &own, &own, &pooled}) {
    const CallResult result = client->Do("POST", EngineURLs("/signal")[0], kBody);
    ASSERT_FALSE(result.error) << result.error->message();
  }
  const auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[1].peer, requests[0].peer);
  EXPECT_NE(requests[2].peer, requests[1].peer);
  EXPECT_NE(requests[2].peer, requests[0].peer);
  EXPECT_EQ(requests[3].peer, requests[0].peer);
}

// Idle connections are shared between threads, so a thread may well pick up
// one another thread left; what must hold is that none is opened while an
// idle one waits, so concurrent threads never hold more than one each.
TEST(ClientDo, ConcurrentThreadsReuseConnectionsInsteadOfOpeningNewOnes) {
  test::FakeEngine engine;
  constexpr int kThreads = 4;
  std::vector<std::jthread> workers;
  std::atomic<int> delivered{0};
  for (int t = 0; t < kThreads; ++t) {
    // The workers only count successes; the checks run on the main thread after they have
    // finished.
    workers.emplace_back([&] {
      const Client client = Client::New(testSigner());
      for (int i = 0; i < 3; ++i) {
        if (client.DoAny("POST", EngineURLs("/signal"), kBody).status == 200) ++delivered;
      }
    });
  }
  // Destroying a jthread joins it, so all 12 calls are over before the counter and the engine's
  // requests are read.
  workers.clear();
  EXPECT_EQ(delivered, 3 * kThreads);
  std::set<std::string> peers;
  for (const auto& request : engine.requests()) peers.insert(request.peer);
  // An upper bound and not an exact count: threads that happen to run one after another can share
  // fewer than four connections.
  EXPECT_LE(peers.size(), static_cast<size_t>(kThreads));
}

TEST(ClientDo, UnsignedClientSendsNoSignature) {
  // Verification is off so that the engine can answer a request that has no signature.
  test::FakeEngine engine({.verifySignatures = false});
  const CallResult result = Client::New(std::nullopt).Do("POST", EngineURLs("/signal")[0], kBody);
  ASSERT_FALSE(result.error) << result.error->message();
  ASSERT_EQ(engine.requests().size(), 1u);
  EXPECT_FALSE(engine.requests()[0].headers.contains("x-veze-signature"));
}

TEST(ClientDo, RefusesUrlsOutsideTheThreeHostsWithoutTraffic) {
  test::FakeEngine engine;
  // The host is compared as written, port included. So ":443" is refused although it is the
  // default for https, and capitals are refused although DNS ignores case. A URL without a host
  // reports an empty name. A URL that does not parse gets the parse error instead, even on a known
  // host, with the line break shown as \n.
  const struct {
    std::string url;
    std::string message;
  } cases[] = {
      {"https://" + kEngine + ":443/signal",
       "veze: refusing to call non-pinned host \"" + kEngine + ":443\""},
      {"https://evil.example/signal", "veze: refusing to call non-pinned host \"evil.example\""},
      {"https://ENGINE.veze.localhost/signal",
       "veze: refusing to call non-pinned host \"ENGINE.veze.localhost\""},
      {"/signal", "veze: refusing to call non-pinned host \"\""},
      {"https://" + kEngine + ":x/signal",
       "invalid url: parse \"https://" + kEngine + ":x/signal\": invalid port \":x\" after host"},
      {"https://" + kEngine + "/sig\nnal",
       "invalid url: parse \"https://" + kEngine + "/sig\\nnal\": net/url: invalid control character in URL"},
  };
  const Client client = Client::New(testSigner());
  for (const auto& c : cases) {
    const CallResult result = client.Do("POST", c.url, kBody);
    ASSERT_TRUE(result.error) << c.url;
    EXPECT_EQ(result.error->message(), c.message);
    // Status 0 means that no answer was received.
    EXPECT_EQ(result.status, 0);
  }
  EXPECT_TRUE(engine.requests().empty());
}

TEST(ClientDo, SignedPostDoesNotFollowARedirect) {
  test::FakeEngine engine;
  engine.failOn(kEngine, "/signal", Failure::Redirect(301, "https://" + kApex + "/engine/v1/signal"));
  const CallResult result = Client::New(testSigner()).Do("POST", EngineURLs("/signal")[0], kBody);
  ASSERT_FALSE(result.error) << result.error->message();
  // The redirect comes back as an ordinary answer without an error. It is left to DoAny to treat a
  // 301 as a reason to try the next URL.
  EXPECT_EQ(result.status, 301);
  EXPECT_THAT(hostsSeen(engine), ElementsAre(kEngine + "/signal"));
}

TEST(ClientDo, UnsignedRequestFollowsRedirectsOnlyToServiceHosts) {
  test::FakeEngine engine({.verifySignatures = false});
  // A 307 keeps the method and the body, so the second host gets the same POST.
  engine.failOn(kEngine, "/signal", Failure::Redirect(307, "https://" + kApex + "/engine/v1/signal"));
  engine.failOn(kEngine, "/telemetry", Failure::Redirect(307, "https://elsewhere.localhost/telemetry"));
  const Client client = Client::New(std::nullopt);

  const CallResult followed = client.Do("POST", EngineURLs("/signal")[0], kBody);
  ASSERT_FALSE(followed.error) << followed.error->message();
  EXPECT_EQ(followed.status, 200);

  const CallResult refused = client.Do("POST", EngineURLs("/telemetry")[0], kBody);
  ASSERT_TRUE(refused.error);
  // The error names the redirect's target and not the URL first asked for. The host list below
  // shows that nothing was sent to that target.
  EXPECT_EQ(refused.error->message(),
            "Post \"https://elsewhere.localhost/telemetry\": veze: cert-pin mismatch");
  EXPECT_THAT(hostsSeen(engine),
              ElementsAre(kEngine + "/signal", kApex + "/engine/v1/signal", kEngine + "/telemetry"));
}

// One failure of the first host, with the other two answering normally. The hosts are the complete
// trace of requests, so an extra attempt fails the test as much as a missing one.
struct FallbackCase {
  std::string name;
  Failure primary;
  long status;  // of the result
  std::vector<std::string> hosts;
};

TEST(ClientDoAny, RetriableAnswersMoveOnAndFinalOnesStop) {
  const std::string apexSignal = kApex + "/engine/v1/signal";
  // Two rows share status 400 and differ in the body: the JSON error is final, while the challenge
  // page moves on, since it does not come from the engine itself. The signed 301 points at the
  // third host, yet the request goes to the second, because the list decides and not the redirect.
  const FallbackCase cases[] = {
      {"400 is final", Failure::Status(400, R"({"error":"bad"})"), 400, {kEngine + "/signal"}},
      {"503 moves on", Failure::Status(503, "busy"), 200, {kEngine + "/signal", apexSignal}},
      {"HTML 200 moves on", Failure::Html(200), 200, {kEngine + "/signal", apexSignal}},
      {"403 moves on", Failure::Status(403, "{}"), 200, {kEngine + "/signal", apexSignal}},
      {"challenge 400 moves on",
       Failure::Status(400, "Attention Required! | CloudFlare"),
       200,
       {kEngine + "/signal", apexSignal}},
      {"refused handshake moves on", Failure::Refuse(), 200, {apexSignal}},
      {"signed 301 moves on",
       Failure::Redirect(301, "https://" + kApi + "/"),
       200,
       {kEngine + "/signal", apexSignal}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case, so that the trace holds no requests from the case before.
    test::FakeEngine engine;
    engine.failOn(kEngine, "/signal", c.primary);
    const CallResult result = Client::New(testSigner()).DoAny("POST", EngineURLs("/signal"), kBody);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(hostsSeen(engine), c.hosts);
  }
}

TEST(ClientDoAny, AllBasesAnsweringRetriablyReportsTheLastAnswer) {
  test::FakeEngine engine;
  // With an empty path the failure covers both /signal on the first host and /engine/v1/signal on
  // the others.
  for (const auto& host : {kEngine, kApex, kApi})
    engine.failOn(host, "", Failure::Status(502, "bad gateway"));
  const CallResult result = Client::New(testSigner()).DoAny("POST", EngineURLs("/signal"), kBody);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(), "veze: all engine endpoints failed; last=https://" + kApi +
                                         "/engine/v1/signal http=502 body=bad gateway");
  // When every URL fails after answering, the result carries the error and also the last answer's
  // status and body.
  EXPECT_EQ(result.status, 502);
  EXPECT_EQ(result.body, "bad gateway");
}

TEST(ClientDoAny, AllBasesRefusingNamesTheThirdUrlAndTheLastError) {
  // Borrows a port from an engine that is destroyed at the end of the block. Nothing listens there
  // afterwards, so connecting is refused at once instead of timing out.
  int closedPort = 0;
  {
    test::FakeEngine gone;
    closedPort = gone.port();
  }
  test::TempEnv env;
  env.set("VEZE_DEV_CONNECT_TO", "127.0.0.1:" + std::to_string(closedPort));

  const CallResult result = Client::New(testSigner()).DoAny("POST", EngineURLs("/signal"), kBody);
  ASSERT_TRUE(result.error);
  const std::string last = "https://" + kApi + "/engine/v1/signal";
  // Without an answer the message ends in err= and the transport error, where the previous test
  // has http= and body=.
  EXPECT_EQ(result.error->message(), "veze: all engine endpoints failed; last=" + last + " err=Post \"" +
                                         last + "\": dial tcp 127.0.0.1:" + std::to_string(closedPort) +
                                         ": connect: connection refused");
  EXPECT_EQ(result.status, 0);
}

// A signed request on a reused connection that the base closes after
// reading it: libcurl would repeat it with the same nonce, which the engine
// refuses (401, a final answer). Sent once, the dead connection is a
// transport failure and the next base URL takes the request.
TEST(ClientDoAny, SignedRequestGoesToEachBaseAtMostOnce) {
  test::FakeEngine engine;
  engine.failOn(kEngine, "/signal", Failure::DropAfterRead());
  const Client client = Client::New(testSigner());
  ASSERT_EQ(client.Do("POST", EngineURLs("/spool-runtime")[0], "{}").status, 200);  // a connection to reuse

  const CallResult result = client.DoAny("POST", EngineURLs("/signal"), kBody);
  ASSERT_FALSE(result.error) << result.error->message();
  EXPECT_EQ(result.status, 200);
  EXPECT_THAT(hostsSeen(engine),
              ElementsAre(kEngine + "/spool-runtime", kEngine + "/signal", kApex + "/engine/v1/signal"));
  const auto requests = engine.requests();
  EXPECT_EQ(requests[0].peer, requests[1].peer);  // the signal went out on the reused connection
  // The base read this request but closed without answering, so no status was recorded.
  EXPECT_EQ(requests[1].status, 0);
  EXPECT_TRUE(requests[2].accepted);
}

// Skips what the test says and records what a paced DoAny did.
class RecordingPacer : public AttemptPacer {
 public:
  explicit RecordingPacer(std::set<std::size_t> skip = {},
                          std::chrono::milliseconds connectLimit = kDialLimit)
      : skip_(std::move(skip)), connectLimit_(connectLimit) {}
  // Called before each URL. An empty return skips the URL, and ended() is then not called for it.
  // Otherwise the index is noted and the attempt gets ten seconds from now as its deadline.
  std::optional<AttemptLimits> admit(std::size_t index, std::size_t count) override {
    // Each test that uses this pacer passes the three URLs of EngineURLs, and skipped ones still
    // count.
    EXPECT_EQ(count, 3u);
    if (skip_.contains(index)) return std::nullopt;
    tried.push_back(index);
    return AttemptLimits{.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10),
                         .connectLimit = connectLimit_};
  }
  void ended(std::size_t index, AttemptEnd end) override {
    // An end must belong to the URL admitted last. back() needs a non-empty list, so admit() has
    // to have accepted a URL first.
    EXPECT_EQ(index, tried.back());
    ends.push_back(end);
  }
  std::vector<std::size_t> tried;
  std::vector<AttemptEnd> ends;

 private:
  std::set<std::size_t> skip_;
  std::chrono::milliseconds connectLimit_;
};

TEST(ClientDoAnyPaced, TellsAnswersFromFailuresAndSilence) {
  {
    SCOPED_TRACE("refused handshake, then answers");
    test::FakeEngine engine;
    engine.failOn(kEngine, "", Failure::Refuse());
    engine.failOn(kApex, "", Failure::Status(503, "busy"));
    RecordingPacer pacer;
    auto result = Client::New(testSigner()).DoAny("POST", EngineURLs("/signal"), kBody, pacer);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // The busy 503 counts as answered although DoAny moves on from it: the pacer learns whether
    // the host replied, not whether the reply was useful.
    EXPECT_THAT(pacer.ends, ElementsAre(AttemptEnd::kFailed, AttemptEnd::kAnswered, AttemptEnd::kAnswered));
  }
  {
    SCOPED_TRACE("connections taken, never answered");
    test::TempEnv env;
    devengine::Blackhole blackhole;
    env.set("VEZE_DEV_CONNECT_TO", "127.0.0.1:" + std::to_string(blackhole.start().value()));
    // Each of the three attempts waits out its whole connect limit, so 200 ms keeps the test to
    // about 600 ms and well inside the ten-second deadline.
    RecordingPacer pacer({}, std::chrono::milliseconds(200));
    auto result = Client::New(testSigner()).DoAny("POST", EngineURLs("/signal"), kBody, pacer);
    ASSERT_TRUE(result);
    // There is a result because URLs were tried, and it holds an error because none answered.
    EXPECT_TRUE(result->error);
    EXPECT_THAT(pacer.ends, ElementsAre(AttemptEnd::kConnectTimedOut, AttemptEnd::kConnectTimedOut,
                                        AttemptEnd::kConnectTimedOut));
  }
}

TEST(ClientDoAnyPaced, SkippedUrlsAreNotTried) {
  test::FakeEngine engine;
  RecordingPacer apiOnly({0, 1});
  auto result = Client::New(testSigner()).DoAny("POST", EngineURLs("/signal"), kBody, apiOnly);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // The index is the position in the full list; skipping 0 and 1 does not renumber the third URL.
  EXPECT_THAT(apiOnly.tried, ElementsAre(2u));
  EXPECT_THAT(hostsSeen(engine), ElementsAre(kApi + "/engine/v1/signal"));

  RecordingPacer none({0, 1, 2});
  // With every URL skipped there is no result at all, which a caller can tell apart from a failed
  // delivery.
  EXPECT_FALSE(Client::New(testSigner()).DoAny("POST", EngineURLs("/signal"), kBody, none));
  // Still the one request from the apiOnly call above.
  EXPECT_EQ(engine.requests().size(), 1u);
}

TEST(ClientDoAny, NoUrlsIsAnError) {
  const CallResult result = Client::New(std::nullopt).DoAny("POST", {}, kBody);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(), "veze: no endpoints configured");
}

TEST(IsRetriableDeliveryFailure, FollowsTheRulesInOrder) {
  // The cases hold references to these two, so they must outlive the table.
  const std::optional<Error> none;
  const std::optional<Error> transport = Error("Post \"x\": EOF");
  // A transport error decides first, even beside a 200. Next the body can overrule the status: a
  // page that starts with HTML, ignoring leading blanks and case, or one with challenge text is
  // retriable even at 200, 400 or 401. In the last row the tag sits inside JSON, so the 200 stays
  // final. Then the status decides: among the 4xx rows only 403, 404 and 429 are retriable on
  // their own, while the 3xx and 5xx rows all are.
  const struct {
    long status;
    std::string body;
    const std::optional<Error>& error;
    bool retriable;
  } cases[] = {
      {200, "{}", transport, true},
      {200, "{}", none, false},
      {204, "", none, false},
      {400, "{}", none, false},
      {402, "{}", none, false},
      {403, "{}", none, true},
      {404, "{}", none, true},
      {405, "{}", none, false},
      {422, "{}", none, false},
      {429, "{}", none, true},
      {430, "{}", none, false},
      {499, "{}", none, false},
      {500, "{}", none, true},
      {503, "", none, true},
      {301, "", none, true},
      {399, "", none, true},
      {200, "  \n<!DOCTYPE html><html></html>", none, true},
      {200, "<HTML><body>hi</body></HTML>", none, true},
      {400, "blocked by CloudFlare", none, true},
      {401, R"({"error":"cf-chl-bypass"})", none, true},
      {200, R"({"note":"<html> later"})", none, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRetriableDeliveryFailure(c.status, c.body, c.error), c.retriable)
        << c.status << " " << c.body << " error=" << c.error.has_value();
  }
}

}  // namespace
}  // namespace veze::transport
