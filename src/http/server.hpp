// The HTTP/1.1 server: a listener, one session per connection, and handle_request, a plain
// function of a request that never touches a socket. Sessions do their I/O on one or two threads;
// a request's route is found as soon as its header is in, and decides the body limit, whether the
// request waits for its turn before its body is read, and where the handler runs (the route's
// Lane): on the I/O thread, on the worker pool, or on the pool of the held or the quick routes.
// Keep-alive is honoured; a silent connection is closed after the idle timeout,
// a request that arrives too slowly after the read timeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "http/context.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "http/worker_pool.hpp"

namespace zk::http {

inline constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;        // routes may set their own
inline constexpr std::size_t kMaxHeldWorkers = 256;                // threads of the held routes
inline constexpr std::size_t kMaxQuickWorkers = 32;                // threads of the quick routes
inline constexpr std::chrono::milliseconds kReadTimeout{30'000};   // first byte to last byte
inline constexpr std::chrono::milliseconds kIdleTimeout{75'000};   // between requests
inline constexpr std::chrono::milliseconds kWriteTimeout{30'000};  // one whole answer

// Called from many threads at once.
using Logger = std::function<void(const std::string& line)>;

// Sees each request once its header is in (the body is not read yet): nothing lets it go on, an
// answer refuses it, and the connection is closed after that answer.
using Admission = std::function<std::optional<Response>(const Request& head)>;

struct ServerOptions {
  std::string listen = "127.0.0.1:8080";  // "host:port"; "[::1]:8080" for IPv6; port 0 = any
  std::size_t max_workers = kMaxWorkers;
  std::size_t max_held_workers = kMaxHeldWorkers;    // for the routes of Lane::held
  std::size_t max_quick_workers = kMaxQuickWorkers;  // for the routes of Lane::quick
  // For routes that set none, and for requests that no route takes. Larger bodies are 413.
  std::size_t body_limit = kBodyLimit;
  std::chrono::milliseconds read_timeout = kReadTimeout;
  std::chrono::milliseconds idle_timeout = kIdleTimeout;
  std::chrono::milliseconds write_timeout = kWriteTimeout;
  Admission admit;    // every request goes on when empty
  Headers headers;    // added to every answer that does not carry the field itself
  Logger log;         // handler failures and accept errors; standard error when empty
  Renderer renderer;  // for Context::render
  // Called with every answer as its write starts: the route that answered (null when none took
  // the request) and the status. From many threads at once; must not block.
  std::function<void(const Route* route, int status)> on_answer;
  // Called once from the I/O loop when it first turns with the listener open.
  std::function<void()> on_serving;
  // Called from the I/O loop at once and then every heartbeat_interval for as long as the loop
  // turns: a stuck loop stops calling it.
  std::function<void()> heartbeat;
  std::chrono::milliseconds heartbeat_interval{0};
};

// Thrown when the listen address is malformed or cannot be bound.
struct ListenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where a request goes, from its request line alone: its route, or the answer it gets instead
// (400 for a target that is no path, the trailing-slash redirect, 404).
using Routing = std::variant<Match, Response>;
Routing route_request(const Router& router, const Request& request);

// The matched route's handler over the request; a 404 or 500 then goes through the router's
// error-answer handler. Nothing when the handler deferred its answer (Context::defer): `later`
// gets it then. Whatever the handler throws propagates (the server logs it and drops the
// connection).
std::optional<Response> run_route(const Router& router, const Match& match, const Request& request,
                                  const Renderer& renderer, std::shared_ptr<AnswerSink> later);

// An answer through the router's error-answer handler, which takes those of status 404 and 500.
Response finish_answer(const Router& router, const Request& request, Response answer,
                       const Renderer& renderer);

// The handler over the request, its answer waited for when it defers it: what the answer waits on
// runs on a private I/O loop on the calling thread, and so does what it hands to a worker. For
// tools and tests; the server never waits for an answer.
Response answer_now(const Handler& handler, const Request& request, Params params,
                    const Renderer& renderer);

// All of it, for one request, a deferred answer waited for as answer_now does.
Response handle_request(const Router& router, const Request& request, const Renderer& renderer);

// "host:port" -> {host, port}, "[::1]:80" -> {"::1", "80"}; an empty host is "0.0.0.0". Throws
// ListenError when the port is missing.
std::pair<std::string, std::string> split_listen_address(const std::string& address);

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
