/*
 * Exercises a client tied to one service host, at three points: when it is built, when a URL is
 * called and when a redirect is followed. Each host check is expected to end in a result holding
 * an error with an exact text, not in an exception. The tests that need a server start a
 * FakeEngine with signatures off, script failures on it by host and path, and read back the
 * requests it recorded.
 */
#include "transport/pinned_client.h"

#include <gtest/gtest.h>

#include "config/deployment.h"
#include "fake_engine.h"

namespace veze::transport {
namespace {

using devengine::Failure;
using namespace std::chrono_literals;

const std::string kEngine(config::kEngineHost);
const std::string kApi(config::kApiHost);

TEST(PinnedClient, OnlyForTheServiceHostsIgnoringCase) {
  auto refused = PinnedClient("evil.example", 10s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "veze: refusing to build unpinned client for host \"evil.example\"");

  // The argument must be a bare host name: a port is not stripped first, so even the API host is
  // refused with ":443" attached.
  auto withPort = PinnedClient(kApi + ":443", 10s);
  ASSERT_FALSE(withPort);

  auto upper = PinnedClient("API.veze.localhost", 15s);
  ASSERT_TRUE(upper) << upper.error().message();
  EXPECT_EQ(upper->host(), kApi);
}

TEST(PinnedClient, PostsAndExposesResponseHeaders) {
  test::FakeEngine engine({.verifySignatures = false});
  auto client = PinnedClient(kEngine, 10s).value();
  const CallResult result = client.post("https://" + kEngine + "/engine/v1/telemetry", "{}",
                                        {{"User-Agent", "dado-ruzaz/v3.6.5 (proxy)"}});
  ASSERT_FALSE(result.error) << result.error->message();
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.headers.at("content-type"), "application/json");
  ASSERT_EQ(engine.requests().size(), 1u);
  EXPECT_EQ(engine.requests()[0].headers.at("user-agent"), "dado-ruzaz/v3.6.5 (proxy)");
}

TEST(PinnedClient, FollowsRedirectsOnTheSameHostOnly) {
  test::FakeEngine engine({.verifySignatures = false});
  // The upper-case host must still count as the same host. Status 307 keeps the method and body,
  // and the engine answers /signal only for POST, so the 200 below also shows that the method
  // survived.
  engine.failOn(kEngine, "/moved", Failure::Redirect(307, "https://ENGINE.veze.localhost/signal"));
  engine.failOn(kEngine, "/away", Failure::Redirect(302, "https://" + kApi + "/engine/v1/signal"));
  auto client = PinnedClient(kEngine, 10s).value();

  const CallResult followed = client.post("https://" + kEngine + "/moved", "{}");
  ASSERT_FALSE(followed.error) << followed.error->message();
  EXPECT_EQ(followed.status, 200);

  const CallResult refused = client.post("https://" + kEngine + "/away", "{}");
  // The error names the redirect's target, not the URL first called.
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->message(), "Post \"https://" + kApi +
                                          "/engine/v1/signal\": veze: refusing redirect to \"" + kApi +
                                          "\" (pinned host \"" + kEngine + "\")");
  // The engine serves both hosts, so a followed redirect would show up here under the API host.
  for (const auto& request : engine.requests()) EXPECT_EQ(request.host, kEngine);
}

TEST(PinnedClient, RefusesUrlsForAnotherHost) {
  // No engine runs in this test: the refusal has to come from comparing hosts, before any
  // connection.
  auto client = PinnedClient(kEngine, 10s).value();
  const CallResult result = client.get("https://" + kApi + "/api/dist?v=latest");
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(), "Get \"https://" + kApi +
                                         "/api/dist?v=latest\": veze: refusing to call non-pinned host \"" +
                                         kApi + "\"");
}

TEST(PinnedClient, GivesUpAtItsOverallLimit) {
  test::FakeEngine engine({.verifySignatures = false});
  // The 5 s delay is far above the client's 300 ms limit, so the limit ends the call while no
  // headers have arrived.
  engine.failOn(kEngine, "/signal", Failure::Delay(5s));
  auto client = PinnedClient(kEngine, 300ms).value();
  const CallResult result = client.post("https://" + kEngine + "/signal", "{}");
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(),
            "Post \"https://" + kEngine +
                "/signal\": context deadline exceeded (Client.Timeout exceeded while "
                "awaiting headers)");
}

}  // namespace
}  // namespace veze::transport
