// A value many request threads read and some write: every access takes the value's own lock,
// and readers get a copy, so the last writer wins and nobody sees a half-written value.
#pragma once

#include <mutex>
#include <utility>

namespace zk {

template <class T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(T initial) : value_(std::move(initial)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T v) {
    std::lock_guard lock(mu_);
    value_ = std::move(v);
  }
  // Read-modify-write under the lock; returns what f returns.
  template <class F>
  auto update(F&& f) {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace zk
