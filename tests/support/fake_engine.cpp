/*
 * Runs the development engine inside the test process and points the client at it through an
 * environment variable. The constructor turns the options into server settings, starts the server
 * and then publishes its port; the destructor stops it and puts the variable back.
 * provisionTestBundle writes the same device hash and key that the server checks signatures
 * against, so the two must stay in step.
 */
#include "fake_engine.h"

#include <cstdlib>
#include <stdexcept>

#include "base/encoding.h"
#include "env_vars.h"
#include "file_util.h"

namespace veze::test {
namespace {

constexpr const char* kConnectTo = "VEZE_DEV_CONNECT_TO";

// The certificate defaults suit kPinned and kLeafOnly, which differ only in the added CA;
// kUnpinnedChain swaps both certificate and key, since they must match.
devengine::ServerOptions serverOptions(const FakeEngine::Options& options) {
  const std::string pki = VEZE_PKI_DIR;
  devengine::ServerOptions server{.certChainPath = pki + "/server.pem",
                                  .keyPath = pki + "/server.key",
                                  .extraChainPems = {},
                                  .tls12Only = options.tls12Only,
                                  .trusted = std::nullopt,
                                  .log = nullptr};
  switch (options.chain) {
    case FakeEngine::Chain::kPinned:
      server.extraChainPems.push_back(readText(pki + "/ca.pem"));
      break;
    case FakeEngine::Chain::kLeafOnly:
      break;
    case FakeEngine::Chain::kUnpinnedChain:
      server.certChainPath = pki + "/other-server.pem";
      server.keyPath = pki + "/other-server.key";
      break;
  }
  // Left empty otherwise, so the server gets no credentials to check against.
  if (options.verifySignatures) {
    server.trusted = devengine::Credentials{.deviceHash = std::string(kTestDeviceHash),
                                            .key = hexDecode(kTestSessionKeyHex).value()};
  }
  return server;
}

}  // namespace

void provisionTestBundle(TempEnv& env) {
  env.set("VEZE_KEYSTORE", "file://");
  writeText(env.dataDir() / "bundle.json", R"({"user_id":"user-1","device_hash":")" +
                                               std::string(kTestDeviceHash) + R"(","session_key_hex":")" +
                                               std::string(kTestSessionKeyHex) +
                                               R"(","issued_at_unix":1700000000})");
}

FakeEngine::FakeEngine() : FakeEngine(Options{}) {}

FakeEngine::FakeEngine(Options options) : server_(serverOptions(options)) {
  auto port = server_.start();
  // Throws before the variable is changed, because the destructor does not run for a half-built
  // object.
  if (!port) throw std::runtime_error(port.error().message());
  // Copied into a string at once, since the next call may invalidate the pointer getenv returned.
  if (const char* saved = std::getenv(kConnectTo)) savedConnectTo_ = saved;
  setEnvVar(kConnectTo, "127.0.0.1:" + std::to_string(*port));
}

FakeEngine::~FakeEngine() {
  server_.stop();
  // An empty optional means the variable was not set before, so it is removed rather than set to
  // an empty value.
  if (savedConnectTo_) {
    setEnvVar(kConnectTo, *savedConnectTo_);
  } else {
    unsetEnvVar(kConnectTo);
  }
}

}  // namespace veze::test
