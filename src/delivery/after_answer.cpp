// The queue of flushes a hook leaves until after its answer.

#include "delivery/after_answer.h"

#include <mutex>
#include <vector>

#include "platform/files.h"

namespace veze::delivery {
namespace {

struct Deferred {
  std::mutex lock;
  bool deferring = false;
  std::vector<std::filesystem::path> files;
};

Deferred& deferred() {
  static Deferred state;
  return state;
}

}  // namespace

void deferUntilAnswered() {
  // Without a helper, queued flushes would still hold up the exit: they
  // might as well happen where they stand.
  if (!platform::canFlushDetached()) return;
  Deferred& state = deferred();
  const std::lock_guard guard(state.lock);
  state.deferring = true;
}

bool deferringUntilAnswered() {
  Deferred& state = deferred();
  const std::lock_guard guard(state.lock);
  return state.deferring;
}

void flushAfterAnswer(const std::filesystem::path& file) {
  Deferred& state = deferred();
  {
    const std::lock_guard guard(state.lock);
    if (state.deferring) {
      state.files.push_back(file);
      return;
    }
  }
  (void)platform::syncFile(file);
}

void finishAfterAnswer() {
  Deferred& state = deferred();
  std::vector<std::filesystem::path> files;
  {
    const std::lock_guard guard(state.lock);
    state.deferring = false;
    files.swap(state.files);
  }
  if (files.empty() || platform::flushDetached(files)) return;
  for (const auto& file : files) (void)platform::syncFile(file);
}

}  // namespace veze::delivery
