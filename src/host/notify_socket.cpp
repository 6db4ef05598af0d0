/*
 * Finds systemd's notification socket and watchdog time-out in the environment and sends datagrams
 * to that socket. Opening only checks the address and creates an unconnected socket; the address
 * is stored and used again for each message, so an absent receiver shows up when sending, not when
 * opening.
 */
#include "host/notify_socket.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace zk {
namespace {

// Unset and empty variables both come back as empty text. The view points into the environment
// itself, so it must not be kept across a change to that variable.
std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A positive decimal number, and nothing else.
std::optional<unsigned long long> positiveNumber(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::unique_ptr<NotifySocket> NotifySocket::Open(const std::string& address, MaybeFailure& error) {
  error.reset();
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  // An abstract name starts with a NUL byte instead of the "@" that stands for it in text, and
  // has no NUL at its end.
  const bool abstract = address.starts_with('@');
  // The size must be at least 2, because "/" or "@" alone names nothing, and must stay below the
  // size of sun_path, which leaves room for the NUL that ends a path.
  if (address.size() < 2 || address.size() >= sizeof(un.sun_path) ||
      (!abstract && !address.starts_with('/'))) {
    error = "notify socket address not usable: " + address;
    return nullptr;
  }
  std::memcpy(un.sun_path, address.data(), address.size());
  if (abstract) un.sun_path[0] = '\0';
  // For an abstract name the length decides where the name ends, so a counted trailing NUL would
  // make it a different name. With sun_path at offset 2, "/run/n" gives 2 + 6 + 1 = 9 and "@abc"
  // gives 2 + 4 = 6.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("notify socket: ") + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<NotifySocket>(new NotifySocket(fd, un, length));
}

NotifySocket::NotifySocket(int fd, const sockaddr_un& address, socklen_t length)
    : fd_(fd), address_(address), length_(length) {}

NotifySocket::~NotifySocket() {
  ::close(fd_);
}

MaybeFailure NotifySocket::Send(std::string_view message) const {
  // MSG_DONTWAIT turns a full queue into an error instead of a wait, and MSG_NOSIGNAL keeps a
  // broken connection from raising SIGPIPE.
  const ssize_t sent = ::sendto(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&address_), length_);
  if (sent < 0) return std::string("notify ") + std::string(message) + ": " + std::strerror(errno);
  return std::nullopt;
}

// Null has two meanings, told apart by `error`: empty when no socket is named, set when opening
// failed.
std::unique_ptr<NotifySocket> NotifySocketFromEnvironment(MaybeFailure& error) {
  error.reset();
  const std::string_view address = environment("NOTIFY_SOCKET");
  if (address.empty()) return nullptr;
  return NotifySocket::Open(std::string(address), error);
}

std::optional<std::chrono::microseconds> WatchdogTimeoutFromEnvironment() {
  const auto timeout = positiveNumber(environment("WATCHDOG_USEC"));
  if (!timeout) return std::nullopt;
  const std::string_view pid = environment("WATCHDOG_PID");
  // A malformed pid parses to nothing, which also compares unequal, so "12x" is treated like
  // another process's pid and yields no time-out.
  if (!pid.empty() && positiveNumber(pid) != static_cast<unsigned long long>(::getpid()))
    return std::nullopt;
  // The value is in microseconds: "30000000" is a time-out of 30 seconds.
  return std::chrono::microseconds(*timeout);
}

}  // namespace zk
