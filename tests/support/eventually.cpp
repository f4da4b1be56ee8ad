#include "eventually.h"

#include <chrono>
#include <thread>

#include <httplib.h>

namespace veze::test {

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return done();
}

// The library keeps a bound socket open until it has served, so the probe
// serves briefly before it lets the port go.
int freeLoopbackPort() {
  httplib::Server probe;
  const int port = probe.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { probe.listen_after_bind(); });
  eventually([&] { return probe.is_running(); });
  probe.stop();
  serving.join();
  return port;
}

}  // namespace veze::test
