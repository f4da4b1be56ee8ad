/*
 * Starts the scripted engine on loopback and checks, over real TLS requests, how it routes by
 * host, authenticates requests, plays scripted failures and records what it received. The fixture
 * brings up one server per test with a single trusted device and key, and its post helpers build
 * the signed headers that server expects. The longer overload lets a test choose nonce, timestamp
 * and key to provoke a rejection, while the shorter one fills in values that pass. The final test
 * uses no server and fixes the JSON text of the default signal reply.
 */
#include "engine_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>

#include "base/crypto.h"
#include "base/encoding.h"
#include "config/deployment.h"
#include "file_util.h"

namespace veze::devengine {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kEngine(config::kEngineHost);
const std::string kApex(config::kApexHost);
const std::string kApi(config::kApiHost);
const std::string kDevice(64, 'a');
// The server gets this key as its trusted key and post signs with it by default, so a request
// fails authentication only when a test passes another key.
const std::string kKey(32, '\x42');

long long nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class EngineServerTest : public ::testing::Test {
 protected:
  EngineServerTest()
      : server_(ServerOptions{.certChainPath = std::string(VEZE_PKI_DIR) + "/server.pem",
                              .keyPath = std::string(VEZE_PKI_DIR) + "/server.key",
                              .extraChainPems = {test::readText(std::string(VEZE_PKI_DIR) + "/ca.pem")},
                              .tls12Only = false,
                              .trusted = Credentials{.deviceHash = kDevice, .key = kKey},
                              .log = [this](std::string_view line) {
                                std::lock_guard lock(logMutex_);
                                logLines_.emplace_back(line);
                              }}) {
    // The server starts in the body, not in the initializer list, because its log callback uses
    // logMutex_ and logLines_, which are declared after server_ and exist only once the list is
    // done.
    port_ = server_.start().value();
  }

  // A POST to `path` on `host`, signed with `key` at `timestamp`.
  httplib::Result post(const std::string& host, const std::string& path, const std::string& nonce,
                       long long timestamp, const std::string& key = kKey) {
    const std::string body = R"({"n":1})";
    const std::string stamp = std::to_string(timestamp);
    // The signature covers device, session, timestamp, nonce and body digest, joined by bars. The
    // literal "s" must match the X-Veze-Session header below, and stamp is reused there so that
    // both sides hash the same text.
    const std::string canonical = kDevice + "|s|" + stamp + "|" + nonce + "|" + crypto::sha256Hex(body);
    // The connection goes to loopback whatever the host; the name under test travels only in the
    // Host header.
    httplib::SSLClient client("127.0.0.1", port_);
    client.set_ca_cert_path((std::string(VEZE_PKI_DIR) + "/ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(5));
    const httplib::Headers headers = {
        {"Host", host},          {"X-Veze-Device", kDevice},
        {"X-Veze-Session", "s"}, {"X-Veze-Timestamp", stamp},
        {"X-Veze-Nonce", nonce}, {"X-Veze-Signature", crypto::hmacSha256Hex(key, canonical)}};
    return client.Post(path, headers, body, "application/json");
  }

  httplib::Result post(const std::string& host, const std::string& path) {
    // Sixteen random bytes give 32 hex characters, fresh on each call, because the server refuses
    // a nonce it has already accepted.
    return post(host, path, hexEncode(crypto::randomBytes(16).value()), nowUnix());
  }

  EngineServer server_;
  int port_ = 0;
  std::mutex logMutex_;
  std::vector<std::string> logLines_;
};

TEST_F(EngineServerTest, ServesEnginePathsByHost) {
  // The engine host serves signals and budgets at the root but telemetry under the prefix, while
  // the other two hosts need the prefix for signals. A port in the Host header does not affect the
  // match.
  const struct {
    std::string host, path;
    int status;
  } cases[] = {
      {kEngine, "/signal", 200},
      {kEngine + ":443", "/budget/list", 200},
      {kApex, "/engine/v1/signal", 200},
      {kApi, "/engine/v1/firewall/verdict", 200},
      {kEngine, "/engine/v1/telemetry", 200},
      {kApex, "/signal", 404},
      {kEngine, "/engine/v1/signal", 404},
      {kApi, "/engine/v1/unknown", 404},
      {"elsewhere.localhost", "/signal", 404},
  };
  for (const auto& c : cases) {
    auto result = post(c.host, c.path);
    ASSERT_TRUE(result) << c.host << c.path;
    EXPECT_EQ(result->status, c.status) << c.host << c.path << " " << result->body;
  }
  // Five of the nine cases are answered 200, and just those leave a log line; the 404s leave none.
  EXPECT_EQ(logLines_.size(), 5u);
  EXPECT_THAT(logLines_.at(0), StartsWith(R"({"ts":")"));
  EXPECT_THAT(logLines_.at(0),
              HasSubstr(R"("host":"engine.veze.localhost","method":"POST","path":"/signal")"));
}

TEST_F(EngineServerTest, RejectsForgedStaleAndReplayedRequests) {
  const std::string nonce(32, 'e');
  const long long now = nowUnix();
  // Order matters here: the second step is a replay only because the first one used the same
  // nonce. The 400-second offsets test both sides of the accepted time window.
  const struct {
    std::string name, nonce;
    long long timestamp;
    std::string key;
    int status;
    std::string body;
  } steps[] = {
      {"first use", nonce, now, kKey, 200, signalReply()},
      {"replayed nonce", nonce, now, kKey, 401, R"({"error":"nonce-reused"})"},
      {"wrong key", std::string(32, 'f'), now, std::string(32, 'x'), 401, R"({"error":"hmac-mismatch"})"},
      {"stale", std::string(32, '1'), now - 400, kKey, 401, R"({"error":"stale-timestamp"})"},
      {"from the future", std::string(32, '2'), now + 400, kKey, 401, R"({"error":"stale-timestamp"})"},
  };
  for (const auto& step : steps) {
    auto result = post(kEngine, "/signal", step.nonce, step.timestamp, step.key);
    ASSERT_TRUE(result) << step.name;
    EXPECT_EQ(result->status, step.status) << step.name;
    EXPECT_EQ(result->body, step.body) << step.name;
  }
  EXPECT_EQ(logLines_.size(), 1u);
}

TEST_F(EngineServerTest, FailsAsScriptedPerHostAndPath) {
  // A rule with a path hits that path alone, so the budget list on the same host still answers; an
  // empty path covers the whole host.
  server_.failOn(kEngine, "/signal", Failure::Html());
  server_.failOn(kApex, "", Failure::Status(503, "down"));
  server_.failOn(kApi, "", Failure::Refuse());
  server_.setReply("/budget/list", 200, R"({"budgets":[{"metric":"cost_usd"}]})");

  auto html = post(kEngine, "/signal");
  ASSERT_TRUE(html);
  // The HTML failure keeps status 200, so a client cannot detect it from the status.
  EXPECT_EQ(html->status, 200);
  EXPECT_THAT(html->body, StartsWith("<!DOCTYPE html>"));

  auto budget = post(kEngine, "/budget/list");
  ASSERT_TRUE(budget);
  EXPECT_EQ(budget->body, R"({"budgets":[{"metric":"cost_usd"}]})");

  auto down = post(kApex, "/engine/v1/telemetry");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->status, 503);

  const auto recorded = server_.requests();
  ASSERT_EQ(recorded.size(), 3u);
  // Requests that meet a scripted failure are recorded too, but as not accepted, even when the
  // status sent was 200.
  EXPECT_FALSE(recorded[0].accepted);
  EXPECT_TRUE(recorded[1].accepted);
}

TEST(SignalReply, IsTheNeutralShapeWithTheDevReasonAndOptions) {
  EXPECT_EQ(
      signalReply(),
      R"({"combined_score":0,"context_pct":0,"decision":"log","gate":null,"guidance":null,)"
      R"("intervention_type":"none","nudge":null,"outcome_id":null,"reason":"dev-engine","rule_type":null,)"
      R"("session_phase":"active","threshold":0.65,"token_budget":30000,"tokens_used":0})");
  // Plain option strings end up wrapped: gate becomes an object with a message, and nudge also
  // gains the level "warn". The summary key is absent from the default reply and appears once it
  // is set.
  const std::string custom =
      signalReply({.nudge = "80% spent", .gate = "confirm", .summary = "s", .compress = true});
  EXPECT_THAT(custom, HasSubstr(R"("gate":{"message":"confirm"})"));
  EXPECT_THAT(custom, HasSubstr(R"("guidance":{"context_compress":true})"));
  EXPECT_THAT(custom, HasSubstr(R"("nudge":{"level":"warn","message":"80% spent"})"));
  EXPECT_THAT(custom, HasSubstr(R"("summary":"s")"));
}

}  // namespace
}  // namespace veze::devengine
