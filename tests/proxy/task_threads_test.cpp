/*
 * Checks how TaskThreads gives out work: a task gets an idle thread if there is one and a new
 * thread otherwise, so it never queues behind a busy one. Idle threads end after the linger time
 * given at construction, and an optional callback runs when the last has gone. Promises hold tasks
 * busy at known points.
 */
#include "proxy/task_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "proxy_fixture.h"

namespace veze::proxy::test {
namespace {

// Each thread has its own copy, so a value above 1 proves that the thread was reused.
thread_local int tasksOnThisThread = 0;

TEST(TaskThreadsTest, TaskNeverWaitsBehindABusyOneAndIdleThreadsAreReused) {
  // The long linger keeps idle threads from ending during the test.
  TaskThreads threads(10s);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> blockedOn;
  threads.run([&, released] {
    blockedOn.set_value(std::this_thread::get_id());
    released.wait();
  });
  // Waits until the first task really occupies its thread.
  const std::thread::id busy = blockedOn.get_future().get();

  std::promise<std::thread::id> ranOn;
  threads.run([&] { ranOn.set_value(std::this_thread::get_id()); });
  auto second = ranOn.get_future();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready) << "queued behind the busy task";
  const std::thread::id other = second.get();
  EXPECT_NE(other, busy);

  // A thread whose task is done takes the next one.
  int mostOnOneThread = 0;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(20ms);  // lets the last thread go idle
    std::promise<int> count;
    auto counted = count.get_future();
    threads.run([&count] { count.set_value(++tasksOnThisThread); });
    mostOnOneThread = std::max(mostOnOneThread, counted.get());
  }
  EXPECT_GT(mostOnOneThread, 1);
  release.set_value();
}

TEST(TaskThreadsTest, IdleThreadsEndAfterTheirLinger) {
  const std::size_t idle = settled(threadCount);
  {
    TaskThreads threads(50ms);
    std::atomic<int> done = 0;
    for (int i = 0; i < 4; ++i) threads.run([&] { ++done; });
    EXPECT_TRUE(eventually([&] { return done == 4; }));
  }
  EXPECT_TRUE(eventually([&] { return threadCount() <= idle; }));
}

TEST(TaskThreadsTest, WhenAllEndedRunsOnceTheLastThreadHasGone) {
  std::atomic<int> ended = 0;
  std::atomic<int> done = 0;
  TaskThreads threads(50ms, [&] { ++ended; });
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  threads.run([&, released] {
    released.wait();
    ++done;
  });
  threads.run([&] { ++done; });
  EXPECT_TRUE(eventually([&] { return done == 1; }));
  // Four times the linger, so the idle thread has had time to end.
  std::this_thread::sleep_for(200ms);  // the idle thread ends while the other is still busy
  EXPECT_EQ(ended, 0);
  release.set_value();
  EXPECT_TRUE(eventually([&] { return ended == 1; }));
  EXPECT_EQ(done, 2);
}

}  // namespace
}  // namespace veze::proxy::test
