// An unsigned HTTPS client pinned to one service host, for the proxy's
// engine telemetry, the daemon's check-in and the updater.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "transport/client.h"

namespace veze::transport {

class PinnedHttpClient {
 public:
  // `headers` are added to the request; a "User-Agent" among them replaces
  // the default "veze". Redirects are followed only to the pinned host.
  CallResult get(const std::string& url, const HeaderFields& headers = {}) const;
  CallResult head(const std::string& url, const HeaderFields& headers = {}) const;
  CallResult post(const std::string& url, std::string_view body, const HeaderFields& headers = {}) const;

  // The same client, but each request opens a connection of its own and
  // closes it after the answer: for a caller that calls rarely (a check-in
  // every few minutes) and should hold no connection, TLS state or socket
  // in between.
  PinnedHttpClient onOwnConnections() const;

  const std::string& host() const { return host_; }

 private:
  friend Result<PinnedHttpClient> PinnedClient(std::string_view host, std::chrono::milliseconds timeout);
  PinnedHttpClient(std::string host, std::chrono::milliseconds timeout)
      : host_(std::move(host)), timeout_(timeout) {}
  CallResult send(std::string_view method, const std::string& url, std::optional<std::string_view> body,
                  const HeaderFields& headers) const;

  std::string host_;  // lower-cased
  std::chrono::milliseconds timeout_;
  bool ownConnections_ = false;
};

// A client pinned to `host` (compared lower-cased with the three service
// hosts) with `timeout` as the overall limit of each request.
Result<PinnedHttpClient> PinnedClient(std::string_view host, std::chrono::milliseconds timeout);

}  // namespace veze::transport
