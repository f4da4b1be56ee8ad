// The queue of steps a hook leaves until after its answer.

#include "delivery/after_answer.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace veze::delivery {
namespace {

struct Deferred {
  std::mutex lock;
  bool deferring = false;
  std::vector<std::function<void()>> steps;
};

Deferred& deferred() {
  static Deferred state;
  return state;
}

}  // namespace

void deferUntilAnswered() {
  // Without a copy, queued work would still hold up the exit: it might as
  // well run where it stands.
  if (!platform::canForkDetached()) return;
  Deferred& state = deferred();
  const std::lock_guard guard(state.lock);
  state.deferring = true;
}

bool deferringUntilAnswered() {
  Deferred& state = deferred();
  const std::lock_guard guard(state.lock);
  return state.deferring;
}

void afterAnswer(std::function<void()> step) {
  Deferred& state = deferred();
  {
    const std::lock_guard guard(state.lock);
    if (state.deferring) {
      state.steps.push_back(std::move(step));
      return;
    }
  }
  step();
}

void finishAfterAnswer(int exitStatus) {
  Deferred& state = deferred();
  std::vector<std::function<void()>> steps;
  {
    const std::lock_guard guard(state.lock);
    state.deferring = false;
    steps.swap(state.steps);
  }
  if (steps.empty()) return;
  const platform::ForkSide side = platform::forkDetached();
  // The original shares its memory with the copy now: leaving without the
  // usual clean-up spares it copying every page the clean-up would touch.
  if (side == platform::ForkSide::kOriginal) std::_Exit(exitStatus);
  for (const auto& step : steps) step();
  if (side == platform::ForkSide::kCopy) std::_Exit(0);
}

}  // namespace veze::delivery
