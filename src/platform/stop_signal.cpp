#include "platform/stop_signal.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace veze::platform {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void rememberStop(int) { stopRequested = 1; }

// A handler may only set a flag; the waiting thread looks at it this often.
constexpr std::chrono::milliseconds kLookInterval{50};

}  // namespace

void catchStopSignals() {
  std::signal(SIGINT, rememberStop);
  std::signal(SIGTERM, rememberStop);
#ifdef SIGBREAK
  // Windows consoles also send Ctrl+Break.
  std::signal(SIGBREAK, rememberStop);
#endif
}

void waitForStopSignal() {
  while (stopRequested == 0) std::this_thread::sleep_for(kLookInterval);
}

}  // namespace veze::platform
