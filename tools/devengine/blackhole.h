// A TCP listener that takes connections and never answers on them: what a
// client meets behind a captive portal, a firewall that drops, or a hung
// engine. Connecting succeeds; every read waits for ever.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace veze::devengine {

class Blackhole {
 public:
  Blackhole() = default;
  ~Blackhole();
  Blackhole(const Blackhole&) = delete;
  Blackhole& operator=(const Blackhole&) = delete;

  // Listens on `address`:`port` (0 picks a free port) and returns the port.
  Result<int> start(const std::string& address = "127.0.0.1", int port = 0);
  // Closes the listener and every connection it holds.
  void stop();
  int port() const { return port_; }
  // Connections taken so far.
  int accepted() const { return accepted_; }

 private:
  void holdConnections();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<int> held_;  // touched by the acceptor thread only, until it is joined
};

}  // namespace veze::devengine
