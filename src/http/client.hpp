// Outbound HTTP over libcurl. A client holds one peer family's settings (above all its total
// time-out per exchange) and a pool of connections that idempotent requests reuse; send() is safe
// from any number of threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "http/message.hpp"
#include "http/url_values.hpp"

namespace zk::http {

namespace detail {
class KeptConnections;
}

struct Executor;  // an I/O loop's, see http/io_executor.hpp

// A request that cannot be built: the address is not an absolute http or https URL.
struct RequestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The exchange failed before a complete reply arrived. timed_out() tells the client's time-out
// apart from every other failure (refused, reset, unknown host, invalid header, ...).
class TransportError : public std::runtime_error {
 public:
  TransportError(const std::string& what, bool timed_out)
      : std::runtime_error(what), timed_out_(timed_out) {}
  bool timed_out() const noexcept { return timed_out_; }

 private:
  bool timed_out_;
};

class ClientRequest {
 public:
  // Throws RequestError when url is not an absolute http or https address.
  ClientRequest(std::string method, std::string url, std::string body = {});

  // Adds params after the address's own query parameters and re-encodes the whole query, keys
  // sorted.
  void add_query(const UrlValues& params);

  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const std::string& body() const { return body_; }

  // libcurl keeps an Authorization header from the hosts a redirect leads to.
  Headers headers;
  // The peer may get this request twice without harm (a lookup POSTed for its body's sake), so
  // it may go on a reused connection, as idempotent methods do.
  bool repeatable = false;
  // A reply body longer than this fails the exchange (TransportError) as soon as it is known to
  // be, counted as decoded; 0 takes the client's limit.
  std::size_t body_limit = 0;
  // When set, the reply body goes here piece by piece as it arrives, and ClientResponse::body
  // stays empty: a large download need not be held in memory. Returning false ends the exchange
  // (TransportError). Such a request goes through libcurl, never a kept connection.
  std::function<bool(std::string_view piece)> body_sink;

 private:
  std::string method_;
  std::string url_;
  std::string body_;
};

struct ClientResponse {
  long code = 0;
  // "200 OK": the code and the peer's reason phrase, or the standard phrase when the peer sent
  // none (HTTP/2 never does).
  std::string status;
  std::string body;
};

// What an exchange started by HttpClient::send_later came to: the reply, the failure, or the word
// that the request is one for send(): one that may not reuse a connection, one to a peer that a
// kept connection cannot reach, or one whose reply redirects.
struct ForSend {};
using LaterOutcome = std::variant<ClientResponse, TransportError, ForSend>;

// What a client takes of its peer's replies.
struct ReplyLimits {
  // For the requests that set none: a longer body, counted as decoded, fails the exchange. 0
  // takes any length.
  std::size_t body_limit = 0;
  // Asks for gzip and inflates it; a peer that needs no compression is not offered it.
  bool accept_gzip = false;
};

class HttpClient {
 public:
  // The time-out comes from the environment variable timeout_env (milliseconds, a positive
  // integer) when it holds one, else default_timeout.
  HttpClient(std::chrono::milliseconds default_timeout, const char* timeout_env,
             ReplyLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One exchange: connection, request, reply headers and the whole body within the time-out.
  // Redirects are followed (http and https only, at most 10). Idempotent and repeatable requests
  // reuse kept connections; any other (POST) has a connection of its own, so that it is never
  // sent twice. Throws TransportError.
  ClientResponse send(const ClientRequest& request) const;

  // The exchange send() makes on a kept connection, with its waits on `executor`'s loop rather
  // than the calling thread, which goes on at once. `done` gets the outcome on that loop, or
  // within this call when it is known at once. Redirects are not followed: they are ForSend.
  void send_later(const ClientRequest& request, const Executor& executor,
                  std::function<void(LaterOutcome)> done) const;

  std::chrono::milliseconds timeout() const { return std::chrono::milliseconds(timeout_ms_); }
  void set_timeout(std::chrono::milliseconds timeout) { timeout_ms_ = timeout.count(); }

 private:
  class Pool;
  ClientResponse send_with_curl(const ClientRequest& request, std::size_t body_limit) const;
  ClientResponse send_kept(const ClientRequest& request) const;
  // The request's body limit, or the client's when it sets none.
  std::size_t body_limit_of(const ClientRequest& request) const;

  ReplyLimits limits_;
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<detail::KeptConnections> kept_;
  std::atomic<long long> timeout_ms_;
};

// The standard reason phrase of a status code; empty for codes without one.
std::string status_text(long code);

// url with the password of its user part replaced by "xxxxx", for log lines and error texts.
std::string redacted_url(const std::string& url);

}  // namespace zk::http
