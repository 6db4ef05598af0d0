// The service manager's end of the notification protocol, for tests: a datagram socket bound to
// an abstract name or a path, and the messages it received.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace zk::testing {

class NotifyListener {
 public:
  // An abstract name unique to this process and listener, or the socket file `path`.
  explicit NotifyListener(const std::filesystem::path& path = {}) {
    static std::atomic<int> counter{0};
    address_ = path.empty()
                   ? "@zk-notify-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)
                   : path.string();
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, address_.data(), address_.size());
    const bool abstract = path.empty();
    if (abstract) un.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size() +
                                               (abstract ? 0 : 1));
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&un), length) != 0)
      throw std::runtime_error("cannot bind the notify socket " + address_);
  }
  ~NotifyListener() { ::close(fd_); }
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  // As NOTIFY_SOCKET names it.
  const std::string& address() const { return address_; }

  // The next message, or nothing when none came within `wait`.
  std::optional<std::string> receive(std::chrono::milliseconds wait) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }

  // Skips other messages until `message` arrives; false when it did not within `wait` each.
  bool waitFor(const std::string& message, std::chrono::milliseconds wait) const {
    while (auto received = receive(wait))
      if (*received == message) return true;
    return false;
  }

 private:
  std::string address_;
  int fd_ = -1;
};

}  // namespace zk::testing
