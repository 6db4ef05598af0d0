// The HTTP/1.1 server: a listener, one session per connection, and handle_request, a plain
// function of a request that never touches a socket. Sessions do their I/O on one or two threads;
// handlers run on a WorkerPool. Keep-alive is honoured; a silent connection is closed after the
// idle timeout, a request that arrives too slowly after the read timeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "http/context.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "http/worker_pool.hpp"

namespace zk::http {

inline constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;        // receipt images are the largest
inline constexpr std::chrono::milliseconds kReadTimeout{30'000};   // first byte to last byte
inline constexpr std::chrono::milliseconds kIdleTimeout{75'000};   // between requests
inline constexpr std::chrono::milliseconds kWriteTimeout{30'000};  // one whole answer

// Called from many threads at once.
using Logger = std::function<void(const std::string& line)>;

struct ServerOptions {
  std::string listen = "0.0.0.0:8080";  // "host:port"; "[::1]:8080" for IPv6; port 0 = any
  int io_threads = 1;                   // handlers never run on these
  std::size_t max_workers = kMaxWorkers;
  std::size_t body_limit = kBodyLimit;  // larger bodies are answered 413
  std::chrono::milliseconds read_timeout = kReadTimeout;
  std::chrono::milliseconds idle_timeout = kIdleTimeout;
  std::chrono::milliseconds write_timeout = kWriteTimeout;
  Logger log;         // handler failures and accept errors; standard error when empty
  Renderer renderer;  // for Context::render
};

// Thrown when the listen address is malformed or cannot be bound.
struct ListenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Routing and the handler, for one request: the slash redirect, 404, or the handler's answer;
// a 404 or 500 then goes through the router's error-answer handler. Whatever a handler throws
// propagates (the server logs it and drops the connection).
Response handle_request(const Router& router, const Request& request, const Renderer& renderer);

class Server {
 public:
  // The router must outlive the server and not change while it serves.
  Server(const Router& router, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listen address; returns the bound port. Throws ListenError.
  unsigned short listen();
  // Serves until stop(); listens first if listen() was not called. Throws ListenError.
  void run();
  // Ends run() soon; callable from any thread. The server cannot be run again.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk::http
