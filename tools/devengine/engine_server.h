// A local HTTPS stand-in for the remote engine: serves the engine paths on
// the three service hosts (told apart by the Host header), verifies request
// signatures, records what it accepted, answers with configurable replies
// and fails on request in scripted ways.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "service_routes.h"
#include "signature_check.h"

namespace veze::devengine {

// How a host (and path) misbehaves instead of answering as the engine.
struct Failure {
  enum class Kind { kStatus, kHtml, kRedirect, kDelay, kRefuse, kDropAfterRead };
  Kind kind = Kind::kStatus;
  int status = 503;
  std::string body;
  std::string location;  // kRedirect
  std::chrono::milliseconds delay{0};

  // Answers `status` with `body`.
  static Failure Status(int status, std::string body);
  // Answers `status` (a 3xx) pointing at `location`.
  static Failure Redirect(int status, std::string location);
  // Answers a CDN-style HTML challenge page with `status`.
  static Failure Html(int status = 200);
  // Waits, then answers as the engine would.
  static Failure Delay(std::chrono::milliseconds delay);
  // Aborts every TLS handshake for the host (the path is ignored).
  static Failure Refuse();
  // Reads the request and closes the connection without an answer, once
  // its signature checked out (its nonce then counts as used); a request
  // that fails the check is answered 401 as the engine would.
  static Failure DropAfterRead();
};

// One request that reached the engine's handler.
struct RecordedRequest {
  std::string host;  // lower-cased, without port
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string peer;       // the client's address and port: one per connection
  int status = 0;         // what the engine answered; 0 when it dropped the connection
  bool accepted = false;  // passed verification and got the engine's reply
};

// What the default "/signal" reply carries besides the neutral figures.
struct SignalReplyOptions {
  std::optional<std::string> nudge;    // "nudge": {"level":"warn","message":...}
  std::optional<std::string> gate;     // "gate": {"message":...}
  std::optional<std::string> summary;  // "summary"
  bool compress = false;               // "guidance": {"context_compress":true}
};

// A "/signal" reply shaped like the neutral one, with "reason" "dev-engine".
std::string signalReply(const SignalReplyOptions& options = {});

struct ServerOptions {
  std::string certChainPath;                       // PEM: leaf first, then the chain it presents
  std::string keyPath;                             // PEM private key
  std::vector<std::string> extraChainPems;         // further certificates to present
  bool tls12Only = false;                          // for refusal tests
  std::optional<Credentials> trusted;              // none: signatures are not checked
  std::function<void(std::string_view line)> log;  // one JSON line per accepted request
};

class EngineServer {
 public:
  explicit EngineServer(ServerOptions options);
  ~EngineServer();
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  // Listens on `address`:`port` (0 picks a free port) and returns the port.
  Result<int> start(const std::string& address = "127.0.0.1", int port = 0);
  void stop();
  int port() const;

  // The reply to an engine path ("/signal", "/budget/list", ...) on every host.
  void setReply(const std::string& enginePath, int status, std::string body);
  // Makes `host` misbehave on `path`, the path as the client sends it
  // ("/engine/v1/signal" on the fallbacks); an empty path means all paths.
  void failOn(const std::string& host, const std::string& path, Failure failure);
  void clearFailures();

  std::vector<RecordedRequest> requests() const;
  void clearRequests();

  // The check-in and release routes of the API host.
  ServiceRoutes& service();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace veze::devengine
