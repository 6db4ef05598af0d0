// The exchange with a peer, written once: build the request, send it, map the transport failure,
// check the status, decode the reply, log each step. Each client describes its own failures and
// log lines in an ExchangeProfile.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/app_error.hpp"
#include "core/metrics.hpp"
#include "core/record.hpp"
#include "peers/clients.hpp"

namespace zk {

// A failure that carries only its text (the callers decide what it means); nothing on success.
using MaybeFailure = std::optional<std::string>;

// Where a client decodes a reply body: any record, or a free Json value. Holds a reference, so it
// lives only for the call it is passed to. A default-constructed one decodes nothing.
class DecodeInto {
 public:
  DecodeInto() = default;
  // Implicit, so that a client is called with the record itself.
  template <class T>
  DecodeInto(T& out) requires(!std::is_same_v<std::remove_cv_t<T>, DecodeInto>)
      : target_(&out), decode_([](void* target, std::string_view body) {
          decode(body, *static_cast<T*>(target));
        }) {}

  explicit operator bool() const { return decode_ != nullptr; }
  // Throws DecodeError.
  void operator()(std::string_view body) const {
    if (decode_) decode_(target_, body);
  }

 private:
  void* target_ = nullptr;
  void (*decode_)(void*, std::string_view) = nullptr;
};

namespace peers {

// Where a line of an exchange goes.
enum class LogTo { Standard, Debug, Info, Error, Console };

// One line; its text's placeholders {url} (credentials left out), {status}, {error} and {body}
// (both with card data masked) are filled in when it is written.
struct LogLine {
  LogTo to;
  std::string_view text;
};
using LogLines = std::vector<LogLine>;

// What a failed step becomes.
struct ErrorKind {
  std::string_view type;
  std::string_view code;
};

// How one client exchanges with its peer: the error each failing step becomes and the lines each
// step logs.
struct ExchangeProfile {
  http::HttpClient& client;
  metrics::Peer peer;  // whose figures the exchange counts in
  ErrorKind build = {};
  LogLines build_log = {};
  ErrorKind timeout = {};
  ErrorKind transport = {};
  LogLines transport_log = {};
  // A status other than 200 is a failure of this kind when set; otherwise it is only logged and
  // the body decoded all the same.
  std::optional<ErrorKind> status = std::nullopt;
  LogLines status_log = {};
  // The failure's text before the status line.
  std::string_view status_cause = "status ";
  ErrorKind decode = {};
  LogLines decode_log = {};
  LogLines success_log = {};
  // The decoder's text quotes the input it stopped at, which may hold a secret: it is cut off.
  bool decode_quotes_secret = false;
};

// Makes the request; throws http::RequestError.
using RequestBuilder = std::function<http::ClientRequest()>;

// Builds, sends and reads; url is the peer's address as the log names it. A default DecodeInto
// reads nothing: the exchange ends when the reply has arrived, whatever its status.
MaybeError Exchange(const ExchangeProfile& profile, const std::string& url,
                    const RequestBuilder& build, DecodeInto reply);

// The same steps one by one, for a client that does more between them.
// The request, or nothing with the build failure in error.
std::optional<http::ClientRequest> BuildRequest(const ExchangeProfile& profile,
                                                const RequestBuilder& build, MaybeError& error);
MaybeError Send(const ExchangeProfile& profile, const std::string& url,
                const http::ClientRequest& request, http::ClientResponse& response);
// Counts the transport step of an exchange begun at `started` that has just come to `outcome` in
// the peer's figures; a request handed back for send() counts when that send ends.
void Observe(const ExchangeProfile& profile, std::chrono::steady_clock::time_point started,
             const http::LaterOutcome& outcome);
// What a failed send becomes, logged.
AppError SendFailure(const ExchangeProfile& profile, const std::string& url,
                     const http::TransportError& failure);
// Checks the status and decodes the body.
MaybeError Read(const ExchangeProfile& profile, const std::string& url,
                const http::ClientResponse& response, DecodeInto reply);

// A request with a JSON body. Throws http::RequestError.
http::ClientRequest json_request(const std::string& method, const std::string& url,
                                 std::string body = {});

// A line on standard output, for the diagnostics operators read on the console.
void print_line(const std::string& text);

// GET url (with query added to its own parameters), Content-Type "application/json" plus
// headers, through glbBckClient; when dest is set, the whole body decoded into it whatever the
// status. Logs each failure; counts in the figures of `peer`.
//   build failure: "json"/U001; transport failure or body not JSON for dest: "json"/U004.
MaybeError get_json(metrics::Peer peer, const std::string& url,
                    const std::map<std::string, std::string>& query, const http::Headers& headers,
                    DecodeInto dest);

}  // namespace peers
}  // namespace zk
