/*
 * Checks how the worker pool grows, queues and shrinks. The tests hold jobs inside a Gate, which
 * keeps threads busy for as long as needed and makes the thread count predictable. Each test first
 * waits for the arrivals, then looks at the pool, and opens the gate at the end or when the held
 * jobs should finish.
 */
#include "http/worker_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zk::http {
namespace {

using namespace std::chrono_literals;

// Counts arrivals and holds every arriver until opened. Waits are guarded so that a broken pool
// fails the test instead of hanging it.
class Gate {
 public:
  // The arrival is counted before the wait, so a count of n proves that n jobs have started. The
  // gate stays open once opened, and later arrivers pass straight through.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Returns false if fewer than n jobs have arrived after 30 seconds.
  bool wait_arrivals(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return arrived_ >= n; });
  }
  int arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

TEST(WorkerPool, GrowsSoBlockedJobsDoNotHoldUpNewOnes) {
  constexpr int kBlocked = 100;
  WorkerPool pool(kMaxWorkers);
  Gate gate;
  for (int i = 0; i < kBlocked; ++i) pool.post([&] { gate.arrive_and_wait(); });
  ASSERT_TRUE(gate.wait_arrivals(kBlocked));  // all of them run at once

  Gate fast;
  pool.post([&] { fast.arrive_and_wait(); });
  EXPECT_TRUE(fast.wait_arrivals(1));
  // All 101 jobs are still held here, so the count is exact: one thread for each job and none to
  // spare.
  EXPECT_EQ(pool.threads(), kBlocked + 1u);
  fast.open();
  gate.open();
}

// One thread, so that the jobs also end in the order they start.
TEST(WorkerPool, BeyondTheCapJobsWaitInOrder) {
  WorkerPool pool(1);
  Gate gate;
  std::mutex mutex;
  std::vector<int> order;
  std::condition_variable done;
  pool.post([&] { gate.arrive_and_wait(); });
  // Makes sure the only thread is taken before the next jobs are posted.
  ASSERT_TRUE(gate.wait_arrivals(1));
  // The job copies i, since the loop variable has changed or gone by the time it runs.
  for (int i = 0; i < 3; ++i)
    pool.post([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      done.notify_all();
    });
  EXPECT_EQ(pool.threads(), 1u);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty());
  }
  gate.open();
  std::unique_lock lock(mutex);
  // Waiting releases the mutex, which the jobs need in order to add their numbers.
  ASSERT_TRUE(done.wait_for(lock, 30s, [&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(WorkerPool, IdleThreadsExitAndComeBack) {
  WorkerPool pool(kMaxWorkers, 1ms);
  Gate gate;
  for (int i = 0; i < 3; ++i) pool.post([&] { gate.arrive_and_wait(); });
  ASSERT_TRUE(gate.wait_arrivals(3));
  gate.open();
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  // Threads leave some time after their last job, so the count is polled, with a limit of 30
  // seconds.
  while (pool.threads() > 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(pool.threads(), 0u);

  // With no thread left, a new job must start one instead of waiting in the queue.
  Gate again;
  pool.post([&] { again.arrive_and_wait(); });
  EXPECT_TRUE(again.wait_arrivals(1));
  again.open();
}

}  // namespace
}  // namespace zk::http
