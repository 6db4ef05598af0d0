/*
 * Sends requests by two routes. send() checks the headers, then passes a request with a body sink,
 * or one the peer must not get twice, straight to libcurl, on an easy handle leased from a
 * mutex-guarded pool. Other requests try a kept connection hop by hop, until an address turns up
 * that kept_target() refuses and libcurl takes the rest. send_later() makes one kept exchange and
 * answers ForSend where send() has to do the work. Both routes resolve the body limit the same way
 * and name the request in their errors through exchange_failure(), which hides the password of the
 * address.
 */
#include "http/client.hpp"

#include "http/io_executor.hpp"
#include "http/keep_alive.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

namespace zk::http {
namespace {

using namespace std::chrono_literals;

// curl_global_init is not safe to race with other libcurl calls; run it once before the first
// handle is made.
void init_curl_once() {
  static std::once_flag once;
  // Threads that arrive while the first call is still running wait here until it has finished, so
  // none goes on to make a handle too early.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Strings that curl_url_get hands out belong to the caller and must go back through curl_free, not
// free or delete.
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// Frees the whole list from its head. CURLOPT_HTTPHEADER does not copy the list, so the owner has
// to outlive the transfer.
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

CurlUrl parse_url(const std::string& url) {
  CurlUrl parsed(curl_url());
  if (!parsed) throw RequestError("parse \"" + redacted_url(url) + "\": out of memory");
  if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0))
    throw RequestError("parse \"" + redacted_url(url) + "\": " + curl_url_strerror(rc));
  char* scheme = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  // Takes ownership before the check that may throw, so the text is freed on both ways out. A null
  // scheme is fine: unique_ptr does not call its deleter for null.
  const CurlText owned(scheme);
  if (!scheme || (std::string_view(scheme) != "http" && std::string_view(scheme) != "https"))
    throw RequestError("unsupported protocol scheme in \"" + redacted_url(url) + "\"");
  return parsed;
}

// An absent part and a failed lookup both come back as an empty string. Flags of 0 also mean that
// percent-encoding is left as it stands, so a path or query can go into a request again unchanged.
std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return {};
  const CurlText owned(text);
  return text;
}

bool is_token_char(char c) {
  // isalnum is undefined for negative values, which a plain char may hold for bytes above 127;
  // hence the cast.
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A CR or LF in a value would end the header line early, and a NUL would cut it short once
// build_headers() passes it on as a C string. The view is given its length of 3 because a plain
// literal would stop at the NUL.
bool is_valid_header(const std::string& name, const std::string& value) {
  return !name.empty() && std::ranges::all_of(name, is_token_char) &&
         value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Our headers, plus the two that stop libcurl adding its own: a form Content-Type for every body
// and "Expect: 100-continue", which costs a round trip the peers never need.
HeaderList build_headers(const ClientRequest& request) {
  HeaderList list;
  const auto add = [&](const std::string& line) {
    // On failure libcurl leaves the list as it was; on success the head may be new.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw TransportError("out of memory building headers", false);
    // The head may be the same pointer as before. reset() alone would then free the list it is
    // about to own, so ownership is dropped first, without freeing.
    static_cast<void>(list.release());
    list.reset(grown);
  };
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers.fields()) {
    has_content_type = has_content_type || iequals(name, "Content-Type");
    // "Name;" is libcurl's way to send a header with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // A name with a colon and nothing after it removes libcurl's own header of that name. That
  // differs from the "Name;" form above, which sends the header empty.
  if (!has_content_type) add("Content-Type:");
  add("Expect:");
  return list;
}

// Where the body goes, and how much of it is welcome.
struct BodySink {
  // Refers to the response's body and to the request, so both must outlive the transfer. libcurl
  // reports the two ways of stopping as the same write error; the flags let send_with_curl() tell
  // them apart afterwards.
  std::string& body;
  const ClientRequest& request;
  std::size_t limit;  // 0: any length
  std::size_t received = 0;
  bool over = false;
  bool refused = false;  // the request's own body_sink took no more
};

// libcurl's write callback; it sees the body after decompression, so the limit counts inflated
// bytes. With a limit of 10 and 8 received, a piece of 3 makes 11 and stops the transfer, while a
// piece of 2 just fits. The limit holds whether the pieces go to the string or to the request's
// own sink.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  if (sink.limit != 0 && sink.received + length > sink.limit) {
    sink.over = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  sink.received += length;
  if (!sink.request.body_sink) {
    sink.body.append(data, length);
  } else if (!sink.request.body_sink(std::string_view(data, length))) {
    sink.refused = true;
    return 0;
  }
  return length;
}

// Keeps the last status line: interim (100) and redirect replies come first.
size_t keep_status_line(char* data, size_t size, size_t count, void* user) {
  // libcurl passes one complete header line per call, not NUL-terminated, so the view takes its
  // length from the arguments. After "HTTP/1.1 301 Found" and then "HTTP/1.1 200 OK", the second
  // is what remains.
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    *static_cast<std::string*>(user) = std::string(line);
  }
  // Lines that are not kept must be reported as consumed too; a different count would make libcurl
  // abort the transfer.
  return size * count;
}

// The value travels through a C variadic call, so its deduced type must be the one libcurl reads
// for that option: long for numbers and switches (1L, not 1), curl_off_t for the _LARGE options. A
// plain int would be read with the wrong width where long is wider.
template <class Value>
void set_option(CURL* handle, CURLoption option, Value value) {
  if (const CURLcode rc = curl_easy_setopt(handle, option, value); rc != CURLE_OK)
    throw TransportError(std::string("libcurl option: ") + curl_easy_strerror(rc), false);
}

// Anything but a GET without body is set up as a POST, and CURLOPT_CUSTOMREQUEST then replaces the
// verb. A PUT, or a GET that has a body, is therefore a POST transfer under another name.
void set_method_and_body(CURL* handle, const ClientRequest& request) {
  if (request.method() == "GET" && request.body().empty()) {
    set_option(handle, CURLOPT_HTTPGET, 1L);
    return;
  }
  // The explicit size lets the body contain NUL bytes, which a strlen would stop at.
  // CURLOPT_POSTFIELDS keeps the pointer and copies nothing, so the request must stay alive until
  // the transfer ends.
  set_option(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body().size()));
  set_option(handle, CURLOPT_POSTFIELDS, request.body().c_str());
  if (request.method() != "POST")
    set_option(handle, CURLOPT_CUSTOMREQUEST, request.method().c_str());
}

// Methods whose request the peer may get twice without harm.
bool is_idempotent(const std::string& method) {
  // Compares case-sensitively: "get" does not match, and such a request gets a connection of its
  // own unless it is marked repeatable.
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" ||
         method == "DELETE";
}

// A request sent again, on a new connection, when a reused connection closes before any reply
// must be one the peer may get twice. A peer may have acted on the first copy (charged a card,
// credited a payment), so any other request gets a connection of its own, closed after it: it
// reaches the peer at most once.
bool may_reuse(const ClientRequest& request) {
  return request.repeatable || is_idempotent(request.method());
}

// libcurl itself resends a request when a reused connection turns out to be dead. The first option
// keeps it from picking such a connection, the second keeps this one from being left for a later
// request. Both are undone when the handle returns to the pool and is reset.
void send_at_most_once(CURL* handle, const ClientRequest& request) {
  if (may_reuse(request)) return;
  set_option(handle, CURLOPT_FRESH_CONNECT, 1L);
  set_option(handle, CURLOPT_FORBID_REUSE, 1L);
}

// The whole text must be a positive decimal number. "2500" gives 2500; "2500ms" stops before the
// end, "" and " 2500" do not parse, "0" and "-5" are not positive, and a number too large for long
// long is out of range. All of these take the fallback.
long long timeout_from_environment(std::chrono::milliseconds fallback, const char* name) {
  const char* text = std::getenv(name);
  if (!text) return fallback.count();
  long long value = 0;
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc{} || end != view.data() + view.size() || value <= 0) return fallback.count();
  return value;
}

// Runs ahead of both transports, so a bad field fails the same way whichever one would have
// carried the request, and before anything is sent.
void check_headers(const ClientRequest& request) {
  for (const auto& [name, value] : request.headers.fields())
    if (!is_valid_header(name, value))
      throw TransportError("invalid header field for \"" + name + "\"", false);
}

// inet_pton does no name lookup, so a host name simply fails both tries. The buffer has the size
// of an IPv6 address, which also has room for the four bytes of IPv4.
bool is_ip_address(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The address's port, or its scheme's when it names none.
std::string port_of(CURLU* url) {
  char* port = nullptr;
  curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  const CurlText owned(port);
  return port ? port : "";
}

// Where the request goes on a kept connection: plain http to an IP address with no user part;
// nullopt otherwise.
std::optional<detail::KeptTarget> kept_target(const std::string& url) {
  const CurlUrl parsed = parse_url(url);
  if (url_part(parsed.get(), CURLUPART_SCHEME) != "http" ||
      !url_part(parsed.get(), CURLUPART_USER).empty())
    return std::nullopt;
  std::string host = url_part(parsed.get(), CURLUPART_HOST);
  std::string authority = host;
  // libcurl returns an IPv6 host in its brackets, which inet_pton does not accept. The authority
  // was copied before this and keeps them.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (!is_ip_address(host)) return std::nullopt;
  // Asked for without the default-port flag, so the authority names a port just when the address
  // does, while the port field is filled in by port_of().
  if (const std::string port = url_part(parsed.get(), CURLUPART_PORT); !port.empty())
    authority += ":" + port;
  std::string target = url_part(parsed.get(), CURLUPART_PATH);
  if (const std::string query = url_part(parsed.get(), CURLUPART_QUERY); !query.empty())
    target += "?" + query;
  return detail::KeptTarget{std::move(host), port_of(parsed.get()), std::move(authority),
                            std::move(target)};
}

// Counts redirects followed by send_kept(). CURLOPT_MAXREDIRS in send_with_curl() has the same
// number written out, so change the two together.
constexpr int kMaxRedirects = 10;

// Other 3xx codes, such as 300 and 304, are not followed; send_kept() returns them as ordinary
// replies.
bool is_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The scheme, host and port that credentials were given for.
std::string origin_of(const std::string& url) {
  const CurlUrl parsed = parse_url(url);
  return url_part(parsed.get(), CURLUPART_SCHEME) + "://" + url_part(parsed.get(), CURLUPART_HOST) +
         ":" + port_of(parsed.get());
}

// The request a redirect leads to, as libcurl makes it: a 303 turns the request into a GET
// without body, a 301 or 302 does so to a POST; the credentials stay with the origin they were
// given for.
ClientRequest redirected(const ClientRequest& request, const std::string& location, long code) {
  const CurlUrl next = parse_url(request.url());
  if (const CURLUcode rc = curl_url_set(next.get(), CURLUPART_URL, location.c_str(), 0))
    throw detail::exchange_failure(
        request, std::string("redirect to an invalid address: ") + curl_url_strerror(rc));
  const std::string url = url_part(next.get(), CURLUPART_URL);
  // A PUT answered with 303 becomes a GET, but with 301 it stays a PUT and keeps its body. HEAD
  // stays HEAD, and 307 and 308 change neither method nor body.
  const bool to_get = (code == 303 && request.method() != "HEAD") ||
                      ((code == 301 || code == 302) && request.method() == "POST");
  // The constructor refuses schemes other than http and https. Its RequestError is turned into a
  // TransportError here, because to the caller of send() this is a failed exchange, not a badly
  // built request.
  ClientRequest followed = [&] {
    try {
      return ClientRequest(to_get ? "GET" : request.method(), url,
                           to_get ? std::string() : request.body());
    } catch (const RequestError& e) {
      throw detail::exchange_failure(request, std::string("redirect refused: ") + e.what());
    }
  }();
  // Compares with the hop just made, not with the first one. Since each hop's request is built
  // from the last, credentials dropped on the way from A to B stay dropped if B redirects back to
  // A.
  const bool same_origin = origin_of(url) == origin_of(request.url());
  for (const auto& [name, value] : request.headers.fields())
    if (same_origin || (!iequals(name, "Authorization") && !iequals(name, "Cookie")))
      followed.headers.add(name, value);
  // repeatable must carry over, or a repeatable POST would lose its permission to be resent.
  // body_sink is not copied: send() keeps requests that have one away from this path.
  followed.repeatable = request.repeatable;
  followed.body_limit = request.body_limit;
  return followed;
}

}  // namespace

// Idle easy handles. A handle keeps its live connections across curl_easy_reset, so handing
// handles out again reuses connections; each handle is used by one thread at a time.
class HttpClient::Pool {
 public:
  // Brings the handle back when the lease ends, including when an exception leaves
  // send_with_curl(). It holds a plain pointer, so the pool must outlive its leases.
  struct Returner {
    Pool* pool;
    void operator()(CURL* handle) const { pool->release(handle); }
  };
  using Lease = std::unique_ptr<CURL, Returner>;

  Pool() = default;
  // A copy would clean up the same idle handles a second time, and leases refer to the pool by its
  // address.
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
  }

  Lease acquire() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        // Takes the handle returned last, whose connections have been idle for the shortest time.
        CURL* handle = idle_.back();
        idle_.pop_back();
        return Lease(handle, Returner{this});
      }
    }
    // Reached with the mutex released, so making a new handle does not hold up threads that return
    // or take one.
    init_curl_once();
    CURL* handle = curl_easy_init();
    if (!handle) throw TransportError("libcurl: cannot create a handle", false);
    return Lease(handle, Returner{this});
  }

 private:
  // Enough for the kiosk's concurrent requests; a burst beyond it closes its extra handles.
  static constexpr std::size_t kMaxIdle = 16;

  void release(CURL* handle) {
    // Must come before the handle is shared again: its options still point at the finished
    // exchange's error buffer, sink and headers. Reset clears those but keeps the live
    // connections.
    curl_easy_reset(handle);
    std::unique_lock lock(mu_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(handle);
      return;
    }
    // Cleanup may have to close connections, so it runs outside the lock. This is reached when 16
    // handles are idle already.
    lock.unlock();
    curl_easy_cleanup(handle);
  }

  std::mutex mu_;
  std::vector<CURL*> idle_;
};

ClientRequest::ClientRequest(std::string method, std::string url, std::string body)
    : method_(std::move(method)), url_(std::move(url)), body_(std::move(body)) {
  // Parsed just for the exception; the result is dropped. It reads url_ because the parameter has
  // been moved from.
  parse_url(url_);
}

void ClientRequest::add_query(const UrlValues& params) {
  const CurlUrl parsed = parse_url(url_);
  UrlValues query = UrlValues::parse_query(url_part(parsed.get(), CURLUPART_QUERY));
  query.append(params);
  const std::string encoded = query.encode();
  // A null part removes the query altogether, so an empty parameter set leaves no query behind.
  curl_url_set(parsed.get(), CURLUPART_QUERY, encoded.empty() ? nullptr : encoded.c_str(), 0);
  url_ = url_part(parsed.get(), CURLUPART_URL);
}

HttpClient::HttpClient(std::chrono::milliseconds default_timeout, const char* timeout_env,
                       ReplyLimits limits)
    : limits_(limits),
      pool_(std::make_unique<Pool>()),
      kept_(std::make_unique<detail::KeptConnections>()),
      timeout_ms_(timeout_from_environment(default_timeout, timeout_env)) {}

// Defined here because the header merely declares Pool and KeptConnections, and unique_ptr needs
// the complete types to destroy them.
HttpClient::~HttpClient() = default;

ClientResponse HttpClient::send(const ClientRequest& request) const {
  check_headers(request);
  if (request.body_sink || !may_reuse(request))
    return send_with_curl(request, body_limit_of(request));
  return send_kept(request);
}

// A request's 0 falls back to the client's limit; if that is 0 too, the result means no limit.
std::size_t HttpClient::body_limit_of(const ClientRequest& request) const {
  return request.body_limit != 0 ? request.body_limit : limits_.body_limit;
}

// Hop by hop: each redirect may lead where a kept connection cannot go, and libcurl takes over.
ClientResponse HttpClient::send_kept(const ClientRequest& request) const {
  // One deadline is shared by the kept hops: with a time-out of 5000 ms and a first hop of 1200
  // ms, the next gets about 3800.
  const auto deadline = std::chrono::steady_clock::now() + timeout();
  ClientRequest current = request;
  // Settled once on the copy, so that the limit reaches the kept exchange and redirected() can
  // pass it from hop to hop.
  current.body_limit = body_limit_of(request);
  for (int redirects = 0;; ++redirects) {
    const auto target = kept_target(current.url());
    if (!target) return send_with_curl(current, current.body_limit);
    // Rounds up so that a remaining 0.4 ms counts as 1 ms. The max() below covers a deadline
    // already past, where the time left would be zero or negative.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    detail::KeptReply reply = kept_->exchange(current, *target, std::max(left, 1ms));
    if (!is_redirect(reply.response.code) || reply.location.empty())
      return std::move(reply.response);
    // Tested before following: redirects is 0 at the first reply, so ten are followed and the
    // eleventh fails. The error names the caller's original request, not the current hop.
    if (redirects == kMaxRedirects)
      throw detail::exchange_failure(request,
                                     "more than " + std::to_string(kMaxRedirects) + " redirects");
    current = redirected(current, reply.location, reply.response.code);
  }
}

void HttpClient::send_later(const ClientRequest& request, const Executor& executor,
                            std::function<void(LaterOutcome)> done) const {
  try {
    check_headers(request);
  } catch (const TransportError& e) {
    return done(e);
  }
  // Tells the caller to use send() for requests that may not reuse a connection and for addresses
  // a kept connection does not serve. Nothing has been sent at this point.
  const auto target = may_reuse(request) ? kept_target(request.url()) : std::nullopt;
  if (!target) return done(ForSend{});
  ClientRequest limited = request;  // a lookup's: small
  limited.body_limit = body_limit_of(request);
  // The callback owns done and captures neither the client nor the request.
  kept_->exchange_later(
      limited, *target, timeout(), executor.asio,
      [done = std::move(done)](std::variant<detail::KeptReply, TransportError> outcome) {
        if (const auto* failure = std::get_if<TransportError>(&outcome)) return done(*failure);
        auto& reply = std::get<detail::KeptReply>(outcome);
        // The first hop has been made by now, and a send() after this repeats it. That is
        // acceptable because may_reuse() let through just the requests a peer may get twice.
        if (is_redirect(reply.response.code) && !reply.location.empty()) return done(ForSend{});
        done(std::move(reply.response));
      });
}

ClientResponse HttpClient::send_with_curl(const ClientRequest& request,
                                          std::size_t body_limit) const {
  // Declared before the lease and therefore destroyed after it: the handle is reset before the
  // list it points to is freed.
  const HeaderList headers = build_headers(request);
  const Pool::Lease lease = pool_->acquire();
  CURL* handle = lease.get();
  ClientResponse response;
  std::string status_line;
  // Starts empty so that the failure path can tell whether libcurl wrote a detailed message or the
  // general text for the code has to do.
  char error[CURL_ERROR_SIZE] = "";

  set_option(handle, CURLOPT_URL, request.url().c_str());
  set_option(handle, CURLOPT_NOSIGNAL, 1L);  // many threads; time-outs must not use SIGALRM
  set_option(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms_.load()));
  set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  set_option(handle, CURLOPT_FOLLOWLOCATION, 1L);
  set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set_option(handle, CURLOPT_MAXREDIRS, 10L);
  // Without it libcurl neither asks for a compressed reply nor inflates one.
  if (limits_.accept_gzip) set_option(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
  set_option(handle, CURLOPT_HTTPHEADER, headers.get());
  set_option(handle, CURLOPT_ERRORBUFFER, error);
  set_option(handle, CURLOPT_WRITEFUNCTION, append_body);
  // Must stay in scope until curl_easy_perform returns, since libcurl holds its address; the same
  // goes for error and status_line.
  BodySink sink{response.body, request, body_limit};
  set_option(handle, CURLOPT_WRITEDATA, &sink);
  // A declared length over the limit is refused before the body is read.
  if (body_limit != 0)
    set_option(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body_limit));
  set_option(handle, CURLOPT_HEADERFUNCTION, keep_status_line);
  set_option(handle, CURLOPT_HEADERDATA, &status_line);
  set_method_and_body(handle, request);
  send_at_most_once(handle, request);

  if (const CURLcode rc = curl_easy_perform(handle); rc != CURLE_OK) {
    // The sink's flags are looked at first, because libcurl knows these stops merely as a write
    // error. CURLE_FILESIZE_EXCEEDED is the case where the declared length was already too large.
    if (sink.over || rc == CURLE_FILESIZE_EXCEEDED)
      throw detail::exchange_failure(request,
                                     "reply body over " + std::to_string(body_limit) + " bytes");
    if (sink.refused) throw detail::exchange_failure(request, "the reply body could not be kept");
    throw detail::exchange_failure(request, error[0] ? error : curl_easy_strerror(rc),
                                   rc == CURLE_OPERATION_TIMEDOUT);
  }
  // After redirects this is the last reply's code, which matches the status line kept by
  // keep_status_line().
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.code);
  response.status = detail::status_from(status_line, response.code);
  return response;
}

std::string status_text(long code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    // An empty result makes status_from() return the number alone, such as "299", without a
    // trailing space.
    default:
      return {};
  }
}

namespace detail {

TransportError exchange_failure(const ClientRequest& request, const std::string& what,
                                bool timed_out) {
  return TransportError(request.method() + " \"" + redacted_url(request.url()) + "\": " + what,
                        timed_out);
}

// "HTTP/1.1 404 Not Found" loses its protocol, then its code, and leaves "Not Found". "HTTP/2 200
// " leaves nothing, so the table supplies "OK" and the result is "200 OK". The number is taken
// from code, not from the line.
std::string status_from(std::string_view line, long code) {
  std::string_view phrase;
  if (const auto after_proto = line.find(' '); after_proto != std::string_view::npos) {
    std::string_view rest = line.substr(after_proto + 1);
    // For a rest of nothing but spaces the search returns npos; min() turns that into the full
    // length, since removing more than the view holds is undefined.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    if (const auto after_code = rest.find(' '); after_code != std::string_view::npos)
      phrase = rest.substr(after_code + 1);
  }
  while (!phrase.empty() && (phrase.back() == ' ' || phrase.back() == '\t'))
    phrase.remove_suffix(1);
  std::string status = std::to_string(code);
  const std::string text = phrase.empty() ? status_text(code) : std::string(phrase);
  if (!text.empty()) status += " " + text;
  return status;
}

}  // namespace detail

std::string redacted_url(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const std::size_t host_start = scheme_end + 3;
  // Bounds the search to the authority, so an '@' in the path or query is not taken for the end of
  // a user part.
  const std::size_t authority_end = std::min(url.find_first_of("/?#", host_start), url.size());
  // Searches backwards for the last '@' of the authority, so a password that itself contains '@'
  // is replaced whole.
  const std::size_t at = url.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at == std::string::npos || at < host_start) return url;
  const std::size_t colon = url.find(':', host_start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "xxxxx" + url.substr(at);
}

}  // namespace zk::http
