// A full disk for the files of this process, and of the children it starts, while it lives: no file
// may grow beyond `room` bytes (RLIMIT_FSIZE), so a write that needs more space fails as it does
// on a full disk, without a disk to fill. SIGXFSZ is ignored meanwhile, so the write fails rather
// than the process.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <stdexcept>

namespace zk::testing {

class FullDisk {
 public:
  explicit FullDisk(rlim_t room = 0) {
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_;
    none.rlim_cur = room;
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

}  // namespace zk::testing
