// The client's own HTTP/1.1 transport for requests that may reuse a connection, to peers named
// by an IP address over plain http: the operator API and the device service on the kiosk's own
// network. A lookup then costs a send, a wait and a receive on a kept connection, where libcurl
// spends a dozen system calls on checks and polls. Anything else (https, a host name to resolve)
// is left to libcurl.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "http/client.hpp"

namespace zk::http::detail {

// Where a request goes on the kept connections.
struct KeptTarget {
  std::string host;       // the IP address, without brackets
  std::string port;       // digits
  std::string authority;  // the Host header: as the address names it
  std::string target;     // path and query
};

// A failed exchange's error: what went wrong, after the method and the address (its password
// hidden).
TransportError exchange_failure(const ClientRequest& request, const std::string& what,
                                bool timed_out = false);

// "HTTP/1.1 200 OK" -> "200 OK": the code and the peer's reason phrase, or the standard phrase
// when the line has none.
std::string status_from(std::string_view line, long code);

// A socket that closes itself.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept;
  ~Socket();
  int fd() const { return fd_; }
  // The descriptor, no longer closed by this.
  int release();

 private:
  int fd_;
};

// A reply, with where it redirects to.
struct KeptReply {
  ClientResponse response;
  std::string location;  // the Location header; empty when there is none
};

// Open connections to reuse, and the exchange over them. Safe from any number of threads.
class KeptConnections {
 public:
  // One exchange: a kept connection to the target when one is idle, else a new one. A kept
  // connection the peer closed while it was idle fails before any reply; the request may be
  // repeated, so it is sent once more on a new connection. A redirect comes back as it is.
  // Throws TransportError (timed_out() when the time-out passed).
  KeptReply exchange(const ClientRequest& request, const KeptTarget& target,
                     std::chrono::milliseconds timeout);

  // The same exchange with every step and wait on `executor`'s loop: `done` gets the reply or the
  // failure there. The connections must outlive it.
  using LaterDone = std::function<void(std::variant<KeptReply, TransportError>)>;
  void exchange_later(const ClientRequest& request, KeptTarget target,
                      std::chrono::milliseconds timeout,
                      const boost::asio::any_io_executor& executor, LaterDone done);

  // An idle connection to key ("address port"), taken out; the most recently kept one.
  std::optional<Socket> take(const std::string& key);
  // Keeps a connection that may carry another request.
  void keep(std::string key, Socket socket);

 private:
  struct Idle {
    std::string key;  // address and port
    Socket socket;
    std::chrono::steady_clock::time_point since;
  };
  // Enough for the kiosk's concurrent lookups; a burst beyond it closes its extra connections.
  static constexpr std::size_t kMaxIdle = 16;

  std::mutex mu_;
  std::vector<Idle> idle_;
};

}  // namespace zk::http::detail
