// Runs tasks that nobody waits for, each at once on a thread of its own:
// never behind another task, so nothing queues. A thread whose task is done
// stays a moment for the next one (starting a thread per usage report cost
// more than the report), then ends, so an idle proxy holds none.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace veze::proxy {

inline constexpr std::chrono::seconds kTaskThreadLinger{2};

class TaskThreads {
 public:
  // `whenAllEnded` runs on the last thread to end, once none is left.
  explicit TaskThreads(std::chrono::milliseconds linger = kTaskThreadLinger,
                       std::function<void()> whenAllEnded = {});

  // On an idle thread when there is one, else on a new one.
  void run(std::function<void()> task);

 private:
  struct Shared;
  static void serve(const std::shared_ptr<Shared>& shared, std::function<void()> task);
  std::shared_ptr<Shared> shared_;
};

}  // namespace veze::proxy
