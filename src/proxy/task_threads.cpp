#include "proxy/task_threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace veze::proxy {

// One idle thread's mailbox; it lives on that thread's stack.
struct Waiting {
  std::condition_variable wake;
  std::function<void()> task;
};

struct TaskThreads::Shared {
  std::chrono::milliseconds linger;
  std::function<void()> whenAllEnded;
  std::mutex mutex;
  std::size_t running = 0;
  std::vector<Waiting*> idle;  // the most recently idle last: it is kept busiest
};

void TaskThreads::serve(const std::shared_ptr<Shared>& shared, std::function<void()> task) {
  Waiting waiting;
  for (;;) {
    task();
    task = nullptr;
    std::unique_lock lock(shared->mutex);
    shared->idle.push_back(&waiting);
    // The hand-over and the decision to end happen under one lock, so no
    // task is ever handed to a thread that is leaving.
    if (!waiting.wake.wait_for(lock, shared->linger, [&] { return static_cast<bool>(waiting.task); })) {
      std::erase(shared->idle, &waiting);
      const bool last = --shared->running == 0;
      lock.unlock();
      if (last && shared->whenAllEnded) shared->whenAllEnded();
      return;
    }
    task = std::exchange(waiting.task, nullptr);
  }
}

TaskThreads::TaskThreads(std::chrono::milliseconds linger, std::function<void()> whenAllEnded)
    : shared_(std::make_shared<Shared>()) {
  shared_->linger = linger;
  shared_->whenAllEnded = std::move(whenAllEnded);
}

void TaskThreads::run(std::function<void()> task) {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->idle.empty()) {
      Waiting* waiting = shared_->idle.back();
      shared_->idle.pop_back();
      waiting->task = std::move(task);
      waiting->wake.notify_one();
      return;
    }
    ++shared_->running;
  }
  std::thread([shared = shared_, task = std::move(task)]() mutable {
    serve(shared, std::move(task));
  }).detach();
}

}  // namespace veze::proxy
