// Waits that end early: when the simulator stops (so a long scenario delay never holds up
// shutdown), or when what they wait for has happened (a PIN entry cancelled).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zk::sim {

class Sleeper {
 public:
  // Waits until the time is up or done() holds; false when stop() ended the wait. done() is
  // checked again after every wake().
  template <class Done>
  bool sleep_for(std::chrono::milliseconds duration, Done done) {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, duration, [&] { return stopped_ || done(); });
    return !stopped_;
  }
  bool sleep_for(std::chrono::milliseconds duration) {
    return sleep_for(duration, [] { return false; });
  }
  // Something a waiter's done() looks at may have changed.
  void wake() {
    std::lock_guard lock(mutex_);
    woken_.notify_all();
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    woken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopped_ = false;
};

}  // namespace zk::sim
