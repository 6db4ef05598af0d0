// What a supervised service tells its service manager while it runs: once, that it is ready (it
// listens), and then, at a steady pace while its I/O loop turns, that it is alive. A manager that
// asked for neither leaves the members empty.
#pragma once

#include <chrono>
#include <functional>

namespace zk {

struct ServiceSignals {
  std::function<void()> ready;
  std::function<void()> alive;
  std::chrono::milliseconds alive_interval{0};  // how often `alive` is due
};

}  // namespace zk
