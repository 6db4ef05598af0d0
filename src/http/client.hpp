// Outbound HTTP over libcurl. A client is one peer family's settings (above all its total time-out
// per exchange) plus a pool of reusable connections; Send is safe from any number of threads.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "http/url_values.hpp"

namespace zk {

// A request that cannot be built: the address is not an absolute http or https URL.
struct RequestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The exchange failed before a complete reply arrived. timed_out() tells the client's time-out
// apart from every other failure (refused, reset, name not found, ...).
class TransportError : public std::runtime_error {
 public:
  TransportError(const std::string& what, bool timedOut)
      : std::runtime_error(what), timedOut_(timedOut) {}
  bool timed_out() const noexcept { return timedOut_; }

 private:
  bool timedOut_;
};

class ClientRequest {
 public:
  // Throws RequestError when url is not an absolute http or https address.
  ClientRequest(std::string method, std::string url, std::string body = {});

  // Sets a header, replacing one of the same name (names compare without regard to case).
  void SetHeader(const std::string& name, std::string value);
  // Sends HTTP Basic credentials; libcurl encodes them and keeps them from other hosts.
  void SetBasicAuth(std::string user, std::string password);
  // Adds params after the address's own query parameters and re-encodes the whole query, keys
  // sorted.
  void AddQuery(const UrlValues& params);

  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const std::string& body() const { return body_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  bool has_basic_auth() const { return hasBasicAuth_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  std::string method_;
  std::string url_;
  std::string body_;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool hasBasicAuth_ = false;
  std::string user_;
  std::string password_;
};

struct ClientResponse {
  long code = 0;
  // The status as "200 OK": the code and the peer's reason phrase, or the standard phrase when the
  // peer sent none (HTTP/2 never does).
  std::string status;
  std::string body;
};

class HttpClient {
 public:
  // The time-out is taken from the environment variable timeoutEnv (milliseconds, a positive
  // integer) when it holds one, else defaultTimeout.
  HttpClient(std::chrono::milliseconds defaultTimeout, const char* timeoutEnv);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One exchange: connection, request, reply headers and the whole body within the time-out.
  // Redirects are followed (http and https only, at most 10). Throws TransportError.
  ClientResponse Send(const ClientRequest& request) const;

  std::chrono::milliseconds timeout() const { return std::chrono::milliseconds(timeoutMs_.load()); }
  void set_timeout(std::chrono::milliseconds timeout) { timeoutMs_.store(timeout.count()); }

 private:
  class Pool;
  std::unique_ptr<Pool> pool_;
  std::atomic<long long> timeoutMs_;
};

// The standard reason phrase of a status code; empty for codes without one.
std::string StatusText(long code);

// url with the password of its user part replaced by "xxxxx", for log lines and error texts.
std::string RedactedURL(const std::string& url);

// The three process-wide clients.
// Device service (card reader, printer, dispenser): commands may wait on the customer.
inline HttpClient glHlvClient{std::chrono::seconds(90), "ZERKIOSK_DEVICE_TIMEOUT_MS"};
// Operator API, wallet API, menu back-end, card and QR sales.
inline HttpClient glBckClient{std::chrono::seconds(45), "ZERKIOSK_BACKEND_TIMEOUT_MS"};
// Plain GET requests to back-ends (update server, wallet status).
inline HttpClient glbBckClient{std::chrono::seconds(45), "ZERKIOSK_GET_TIMEOUT_MS"};

}  // namespace zk
