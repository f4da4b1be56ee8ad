/*
 * Covers the heartbeat check-in from both ends: the exact bytes of the request, the decoding of
 * the answer, and the pinned client that signs and sends it. The client tests run against a fake
 * engine whose reply is set beforehand and whose recorded requests are inspected afterwards. Error
 * messages are compared as text, because they are what the caller gets to report.
 */
#include "heartbeat/checkin.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/encoding.h"
#include "config/deployment.h"
#include "fake_engine.h"

namespace veze::heartbeat {
namespace {

using devengine::CheckinReply;
using devengine::Failure;
using namespace std::chrono_literals;

const std::string kApi(config::kApiHost);
// The raw key bytes, decoded from hex. The client signs with them and the signature check below
// recomputes the HMAC with the same bytes.
const std::string kKey = hexDecode(test::kTestSessionKeyHex).value();

Client testClient() {
  return Client::NewPinnedClient(std::string(config::kApiBaseUrl), std::string(test::kTestDeviceHash), kKey)
      .value();
}

// All fields are filled, and the nonce and time are constants, so encoding it twice gives
// identical bytes. That lets a sent body be compared with a fresh encoding.
Request sampleRequest() {
  return Request{.fingerprintHash = std::string(test::kTestDeviceHash),
                 .agentVersion = "v3.6.5",
                 .nonce = "00112233445566778899aabbccddeeff",
                 .clientTs = 1741352400,
                 .hostname = "dev-box",
                 .os = "linux",
                 .arch = "amd64",
                 .osVersion = "6.1.0",
                 .proxiedCallCount = 7};
}

TEST(CheckinRequest, KeepsItsKeyOrderAndLeavesOutEmptyFacts) {
  Request request = sampleRequest();
  request.fingerprintHash = "dev<1>&";
  EXPECT_EQ(encodeRequest(request).value(),
            R"({"fingerprint_hash":"dev\u003c1\u003e\u0026","agent_version":"v3.6.5",)"
            R"("nonce":"00112233445566778899aabbccddeeff","client_ts":1741352400,"hostname":"dev-box",)"
            R"("os":"linux","arch":"amd64","os_version":"6.1.0","proxied_call_count":7})");

  // Empty strings and a zero call count drop their keys altogether, leaving only the fingerprint,
  // version, nonce and timestamp.
  request.hostname = request.os = request.arch = request.osVersion = "";
  request.proxiedCallCount = 0;
  EXPECT_EQ(encodeRequest(request).value(),
            R"({"fingerprint_hash":"dev\u003c1\u003e\u0026","agent_version":"v3.6.5",)"
            R"("nonce":"00112233445566778899aabbccddeeff","client_ts":1741352400})");
}

TEST(CheckinResponse, DecodesStatusAndPolicyAndRejectsWhatIsNotAnAnswer) {
  // The unknown keys "extra" and "channel" are there to show that additions by the service do not
  // break decoding.
  auto full = decodeResponse(
      R"({"status":"active","extra":1,"version_policy":{"latest":"3.7.0","min_supported":"3.6.0",)"
      R"("force_below":"3.5.0","rollout_percent":25,"channel":"stable","reason":"fix"}})");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->status, "active");
  ASSERT_TRUE(full->versionPolicy);
  EXPECT_EQ(full->versionPolicy->latest, "3.7.0");
  EXPECT_EQ(full->versionPolicy->minSupported, "3.6.0");
  EXPECT_EQ(full->versionPolicy->forceBelow, "3.5.0");
  EXPECT_EQ(full->versionPolicy->rolloutPercent, 25);
  EXPECT_EQ(full->versionPolicy->reason, "fix");

  // An explicit null is treated as no policy and is not a decoding error.
  EXPECT_FALSE(decodeResponse(R"({"status":"active","version_policy":null})")->versionPolicy);

  struct Case {
    std::string body;
    std::string message;
  };
  // A missing status and an empty one give the same error. Bodies that are not JSON, including an
  // empty one, get the separate "heartbeat decode" prefix.
  const Case bad[] = {
      {R"({"status":""})", "heartbeat: empty status in response"},
      {R"({"ok":true})", "heartbeat: empty status in response"},
      {"<html>maintenance</html>", "heartbeat decode: invalid character '<' looking for beginning of value"},
      {"", "heartbeat decode: unexpected end of JSON input"},
  };
  for (const Case& c : bad) {
    auto decoded = decodeResponse(c.body);
    ASSERT_FALSE(decoded) << c.body;
    EXPECT_EQ(decoded.error().message(), c.message);
  }
}

TEST(CheckinClient, SignsTimestampAndBodyWithTheSessionKey) {
  test::FakeEngine engine;
  // The reply has to be set before Send, since the engine answers with whatever is configured when
  // the request comes in.
  engine.server().service().setCheckinReply(
      {.status = 200, .body = R"({"status":"active","version_policy":{"latest":"3.7.0"}})", .delay = 0ms});
  auto response = testClient().Send(sampleRequest());
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->versionPolicy->latest, "3.7.0");

  const auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_TRUE(sent.accepted);
  EXPECT_EQ(sent.host, kApi);
  EXPECT_EQ(sent.path, "/v1/heartbeat");
  EXPECT_EQ(sent.body, encodeRequest(sampleRequest()).value());
  EXPECT_EQ(sent.headers.at("content-type"), "application/json");
  EXPECT_EQ(sent.headers.at("x-veze-device"), test::kTestDeviceHash);
  // The signature covers the timestamp header, a newline and the body. The timestamp is read back
  // from the request because the client picks it while sending.
  EXPECT_EQ(sent.headers.at("x-veze-signature"),
            crypto::hmacSha256Hex(kKey, sent.headers.at("x-veze-timestamp") + "\n" + sent.body));
}

TEST(CheckinClient, HoldsNoConnectionBetweenCheckins) {
  test::FakeEngine engine;
  const Client client = testClient();
  for (int checkin = 0; checkin < 2; ++checkin) ASSERT_TRUE(client.Send(sampleRequest()));
  const auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both check-ins use the same Client, so differing peers mean that each opened a connection of
  // its own.
  EXPECT_NE(requests[0].peer, requests[1].peer) << "the second check-in reused the first one's connection";
}

TEST(CheckinClient, ReportsRefusalsWithTheServicesReason) {
  test::FakeEngine engine;
  struct Case {
    CheckinReply reply;
    std::string message;
  };
  const std::string page = "<!DOCTYPE html><html><body>Bad gateway</body></html>";
  // The "error" field is used when the body has one. Otherwise the whole body is quoted, be it an
  // HTML page or JSON with only a "reason". A 200 with an empty status is still a failure.
  const Case cases[] = {
      {{500, R"({"error":"maintenance","reason":"db"})", 0ms}, "heartbeat http 500: maintenance"},
      {{502, page, 0ms}, "heartbeat http 502: " + page},
      {{429, R"({"reason":"slow down"})", 0ms}, R"(heartbeat http 429: {"reason":"slow down"})"},
      {{200, R"({"status":""})", 0ms}, "heartbeat: empty status in response"},
  };
  for (const Case& c : cases) {
    engine.server().service().setCheckinReply(c.reply);
    auto response = testClient().Send(sampleRequest());
    ASSERT_FALSE(response) << c.message;
    EXPECT_EQ(response.error().message(), c.message);
  }

  // Back to the default reply, so the 401 that follows comes from the wrong key and not from the
  // last scripted answer.
  engine.server().service().setCheckinReply({});
  auto wrongKey = Client::NewPinnedClient(std::string(config::kApiBaseUrl),
                                          std::string(test::kTestDeviceHash), "other key")
                      .value()
                      .Send(sampleRequest());
  ASSERT_FALSE(wrongKey);
  EXPECT_EQ(wrongKey.error().message(), R"(heartbeat http 401: hmac-mismatch)");
}

TEST(CheckinClient, RefusesBaseUrlsItCannotPin) {
  // Both URLs are refused while the client is being built, before any request. For the first only
  // the start of the message is compared, leaving the parser's own wording after the colon open.
  auto invalid = Client::NewPinnedClient("https://api.veze.localhost:port", "d", "k");
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().message().starts_with(
      R"(heartbeat: invalid base url "https://api.veze.localhost:port": )"))
      << invalid.error().message();

  auto unpinned = Client::NewPinnedClient("https://evil.example", "d", "k");
  ASSERT_FALSE(unpinned);
  // The URL is well formed, but its host has no pin, and the client will not fall back to an
  // unpinned connection.
  EXPECT_EQ(unpinned.error().message(), R"(veze: refusing to build unpinned client for host "evil.example")");
}

TEST(CheckinNonce, IsFreshLowerCaseHex) {
  const std::string first = NewNonce().value();
  // 32 hex digits are 16 bytes. Two calls in a row must differ, as each check-in needs its own
  // nonce.
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, NewNonce().value());
}

}  // namespace
}  // namespace veze::heartbeat
