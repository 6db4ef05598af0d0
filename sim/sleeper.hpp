// Waits that end early when the simulator stops, so a long scenario delay or a PIN entry in
// progress never holds up shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zk::sim {

class Sleeper {
 public:
  // False when woken by stop() before the time was up.
  bool sleep_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !woken_.wait_for(lock, duration, [&] { return stopped_; });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    woken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopped_ = false;
};

}  // namespace zk::sim
