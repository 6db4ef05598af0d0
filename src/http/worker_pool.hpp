// Runs handlers off the I/O threads.
//
// Handlers block on outbound HTTP for up to 90 s (the card endpoints hold a request while the page
// keeps polling), so a small fixed pool would let a few slow peers stall every page. The pool
// therefore grows on demand: a job that finds no idle thread gets a new one, up to a cap; only
// beyond the cap do jobs wait, in arrival order. Threads idle for longer than the idle limit
// exit, so a quiet kiosk keeps almost none. A thread blocked in a handler costs a kernel task and
// the stack pages it touched (tens of KiB), which is cheap next to the peer it waits for; the cap
// bounds memory if something floods us.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zk::http {

inline constexpr std::size_t kMaxWorkers = 512;
inline constexpr std::chrono::milliseconds kWorkerIdleExit{30'000};

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads = kMaxWorkers,
                      std::chrono::milliseconds idle_exit = kWorkerIdleExit);
  // Stops.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The job must not throw; wrap it if it can. Dropped once the pool has stopped.
  void post(std::function<void()> job);

  // Drops jobs not yet started and waits for running ones to return.
  void stop();

  std::size_t threads() const;

 private:
  void work();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_exit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // a job arrived or we stop
  std::condition_variable stopped_;  // a thread exited
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace zk::http
