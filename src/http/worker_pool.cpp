#include "http/worker_pool.hpp"

#include <malloc.h>

#include <thread>

namespace zk::http {

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle_exit)
    : max_threads_(max_threads), idle_exit_(idle_exit) {}

WorkerPool::~WorkerPool() {
  stop();
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;  // what they hold goes after the unlock
  std::unique_lock lock(mutex_);
  stopping_ = true;
  dropped.swap(jobs_);
  wake_.notify_all();
  stopped_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    return;  // job, and what it holds, goes here
  }
  jobs_.push_back(std::move(job));
  // Every waiting job needs an idle thread of its own, or it would wait behind a blocked one.
  if (jobs_.size() > idle_ && threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { work(); }).detach();
    return;
  }
  // Woken after the unlock, the thread does not find the lock still held and sleep again on it.
  lock.unlock();
  wake_.notify_one();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woke =
        wake_.wait_for(lock, idle_exit_, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woke || stopping_) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job holds before taking the lock again
    lock.lock();
  }
  // Detached: the destructor waits for this count, so nothing of ours is touched after unlock.
  --threads_;
  const bool drained = threads_ == 0 && !stopping_;
  stopped_.notify_all();
  lock.unlock();
  // The last thread of a burst gives the heap the burst grew back to the system; the allocator
  // would otherwise keep it for good.
  if (drained) ::malloc_trim(0);
}

}  // namespace zk::http
