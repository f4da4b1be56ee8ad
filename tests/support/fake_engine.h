// The development engine in-process for unit tests: HTTPS on a free
// 127.0.0.1 port with the test PKI, VEZE_DEV_CONNECT_TO pointed at it for
// the fixture's lifetime, scripted replies and failures, and the log of
// requests it saw.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_server.h"
#include "temp_env.h"

namespace veze::test {

// Test credentials the fake engine trusts by default.
inline constexpr std::string_view kTestDeviceHash =
    "7fb3fee8667b8698d267ca5a11a653b498f4622a9d622de79860c7f8b3737dd1";
inline constexpr std::string_view kTestSessionKeyHex =
    "0819353c9b279db8a5859dc62a81e2f0c0353e55074aa4c47afa68f07b2fbf54";

// Points the keystore at the plain file and writes a bundle holding the
// test credentials into env's data directory.
void provisionTestBundle(TempEnv& env);

class FakeEngine {
 public:
  enum class Chain {
    kPinned,         // server.pem followed by the pinned test CA
    kLeafOnly,       // server.pem alone: verifies, presents no pinned key
    kUnpinnedChain,  // other-server.pem: an intermediate under the test CA
  };
  struct Options {
    Chain chain = Chain::kPinned;
    bool tls12Only = false;
    bool verifySignatures = true;  // with kTestDeviceHash and kTestSessionKeyHex
  };

  FakeEngine();
  explicit FakeEngine(Options options);
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  int port() const { return server_.port(); }
  devengine::EngineServer& server() { return server_; }

  void setReply(const std::string& enginePath, int status, std::string body) {
    server_.setReply(enginePath, status, std::move(body));
  }
  void failOn(const std::string& host, const std::string& path, devengine::Failure failure) {
    server_.failOn(host, path, std::move(failure));
  }
  std::vector<devengine::RecordedRequest> requests() const { return server_.requests(); }

 private:
  devengine::EngineServer server_;
  std::optional<std::string> savedConnectTo_;
};

}  // namespace veze::test
