// The local model-API proxy: OpenAI- and Anthropic-shaped endpoints that
// forward each call to its provider with the tool's own credentials, relay
// the answer, count the call and report its token usage to the engine.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "state/session_map.h"
#include "transport/client.h"

namespace veze::proxy {

inline constexpr std::string_view kHealthPath = "/health";
inline constexpr std::string_view kHealthBody = R"({"ok":true,"proxy":"lvm-v1"})";

class Proxy {
 public:
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  // Builds the proxy and creates the call counter file when missing; does
  // not listen yet. TLS is used only when both paths are given.
  static Result<std::unique_ptr<Proxy>> NewProxy(std::string listenAddr, std::string tlsCert,
                                                 std::string tlsKey, std::optional<transport::Signer> signer,
                                                 std::string userId,
                                                 std::shared_ptr<state::SessionMapper> sessionMapper,
                                                 const std::filesystem::path& dataDir);

  // Opens the listener and serves from a thread of its own; returns once
  // the listener is open. Each connection gets its own thread, so a long
  // stream never holds up other calls.
  Status Start();
  // Closes the listener; calls in progress are not waited for.
  void Close();

  // The port listened on (useful with port 0).
  int port() const;

 private:
  struct Shared;
  explicit Proxy(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace veze::proxy
