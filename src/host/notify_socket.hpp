// systemd's notification protocol: one datagram of "NAME=VALUE" lines per message, sent to the
// socket that NOTIFY_SOCKET names (a path, or "@name" in the abstract namespace).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/service_manager.hpp"

namespace zk {

class NotifySocket {
 public:
  // Null, with `error` set, when the address does not fit a socket address or no socket is left.
  static std::unique_ptr<NotifySocket> Open(const std::string& address, MaybeFailure& error);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // Never blocks: a message the manager has no room for is lost, as a late one would be.
  MaybeFailure Send(std::string_view message) const;

 private:
  NotifySocket(int fd, const sockaddr_un& address, socklen_t length);

  int fd_;
  sockaddr_un address_;
  socklen_t length_;
};

// The socket NOTIFY_SOCKET names; null when it names none (not started by systemd as a notify
// service) or cannot be opened (then `error` says why).
std::unique_ptr<NotifySocket> NotifySocketFromEnvironment(MaybeFailure& error);

// The watchdog time-out systemd set for this process (WATCHDOG_USEC, when WATCHDOG_PID is unset or
// names this process); nothing when there is none.
std::optional<std::chrono::microseconds> WatchdogTimeoutFromEnvironment();

}  // namespace zk
