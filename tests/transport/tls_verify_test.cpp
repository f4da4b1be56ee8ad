/*
 * Checks that a signed call fails during the TLS handshake when the server's chain or protocol
 * version is not acceptable. postTo starts an engine with the given options, sends one POST and
 * returns its result, after checking that the engine recorded no request.
 */
#include "transport/tls_verify.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "config/deployment.h"
#include "fake_engine.h"
#include "transport/client.h"

namespace veze::transport {
namespace {

const std::string kSignalUrl = "https://" + std::string(config::kEngineHost) + "/signal";

CallResult postTo(const test::FakeEngine::Options& options) {
  test::FakeEngine engine(options);
  const Signer signer{.deviceHash = std::string(test::kTestDeviceHash),
                      .sessionId = "s",
                      .key = hexDecode(test::kTestSessionKeyHex).value()};
  // The signer matches the test device, so a failure cannot be blamed on the signature.
  CallResult result = Client::New(signer).Do("POST", kSignalUrl, "{}");
  EXPECT_TRUE(engine.requests().empty()) << "no request may pass a refused handshake";
  return result;
}

TEST(PinCheck, RefusesChainsThatVerifyButPresentNoPinnedKey) {
  for (auto chain : {test::FakeEngine::Chain::kUnpinnedChain, test::FakeEngine::Chain::kLeafOnly}) {
    const CallResult result = postTo({.chain = chain});
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "Post \"" + kSignalUrl + "\": veze: cert-pin mismatch");
    // Status 0 means that no HTTP response was received.
    EXPECT_EQ(result.status, 0);
  }
}

TEST(PinCheck, RefusesAServerWithoutTls13) {
  const CallResult result = postTo({.tls12Only = true});
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(),
            "Post \"" + kSignalUrl + "\": remote error: tls: protocol version not supported");
}

}  // namespace
}  // namespace veze::transport
