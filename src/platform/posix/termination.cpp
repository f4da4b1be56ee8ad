// Signals are blocked in the thread that creates the notice, and so in
// every thread started after it; one watcher thread takes them with
// sigtimedwait. No handler runs inside arbitrary code.
#include "platform/termination.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace veze::platform {
namespace {

// How long the watcher sleeps between looks at its own stop flag.
constexpr long kWatchSliceNanos = 100'000'000;

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

struct TerminationNotice::Impl {
  sigset_t previousMask{};
  std::atomic<bool> done{false};
  std::thread watcher;
};

TerminationNotice::TerminationNotice(std::stop_source source) : impl_(std::make_unique<Impl>()) {
  const sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, &impl_->previousMask);
  impl_->watcher = std::thread([impl = impl_.get(), source]() mutable {
    const sigset_t watched = terminationSignals();
    const timespec slice{.tv_sec = 0, .tv_nsec = kWatchSliceNanos};
    while (!impl->done) {
      if (sigtimedwait(&watched, nullptr, &slice) > 0) source.request_stop();
    }
  });
}

TerminationNotice::~TerminationNotice() {
  impl_->done = true;
  impl_->watcher.join();
  pthread_sigmask(SIG_SETMASK, &impl_->previousMask, nullptr);
}

}  // namespace veze::platform
