#include "http/server.hpp"

#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/control_chars.hpp"
#include "http/io_executor.hpp"
#include "http/replies.hpp"
#include "http/request_reader.hpp"

namespace zk::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kReadChunk = 4096;
// After our last answer, how long we read and discard what the client still sends, so that the
// close does not reset the connection before the client has read that answer.
constexpr std::chrono::milliseconds kLingerTimeout{2'000};
// Pause before accepting again after a failure such as running out of descriptors.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr unsigned kHttp11 = 11;

// The body is a view: of the session's own copy of the handler's body, or of bytes built into
// the program, which are written without a copy.
using BeastResponse = bhttp::response<bhttp::span_body<const char>>;

// The turns of a route with a bound on its requests at once (RouteOptions::at_once).
class RouteSlots {
 public:
  explicit RouteSlots(std::size_t size) : free_(size) {}

  // Runs `go` when a slot is free: at once, or from release(). The slot is go's then.
  void take(std::function<void()> go) {
    {
      std::lock_guard lock(mutex_);
      if (free_ == 0) return waiting_.push_back(std::move(go));
      --free_;
    }
    go();
  }

  // Lets go of those in line; a slot released later is only freed.
  void drop_waiting() {
    std::deque<std::function<void()>> dropped;  // what they hold goes after the unlock
    std::lock_guard lock(mutex_);
    dropped.swap(waiting_);
  }

  // Hands the slot to the first in line, or frees it.
  void release() {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        ++free_;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    next();
  }

 private:
  std::mutex mutex_;
  std::size_t free_;
  std::deque<std::function<void()>> waiting_;
};

struct ReleaseSlot {
  void operator()(RouteSlots* slots) const { slots->release(); }
};
// A slot taken: released when the request is answered or its session ends.
using Slot = std::unique_ptr<RouteSlots, ReleaseSlot>;

std::map<const Route*, RouteSlots> slots_of(const Router& router) {
  std::map<const Route*, RouteSlots> slots;
  for (const Route& route : router.routes())
    if (route.options.at_once) slots.try_emplace(&route, *route.options.at_once);
  return slots;
}

// What every session shares with the server.
struct Core {
  Core(const Router& r, ServerOptions o)
      : router(r),
        options(std::move(o)),
        slots(slots_of(router)),
        pool(options.max_workers),
        held_pool(options.max_held_workers),
        quick_pool(options.max_quick_workers) {}

  const Router& router;
  ServerOptions options;
  std::map<const Route*, RouteSlots> slots;
  WorkerPool pool;
  WorkerPool held_pool;
  WorkerPool quick_pool;

  // Before the loop goes: the workers' jobs post to it, and the sessions waiting for a turn hold
  // sockets of it. Nothing is run or queued after this.
  void stop() {
    pool.stop();
    held_pool.stop();
    quick_pool.stop();
    for (auto& entry : slots) entry.second.drop_waiting();
  }

  void log(const std::string& line) const {
    if (options.log)
      options.log(line);
    else
      std::fprintf(stderr, "%s\n", EscapeControlChars(line, EntryLayout::items).c_str());
  }

  std::size_t body_limit(const Routing& routing) const {
    const auto* match = std::get_if<Match>(&routing);
    return match ? match->route.options.body_limit.value_or(options.body_limit)
                 : options.body_limit;
  }

  // The slots of the route, or null when it takes any number at once.
  RouteSlots* slots_for(const Routing& routing) {
    const auto* match = std::get_if<Match>(&routing);
    const auto found = match ? slots.find(&match->route) : slots.end();
    return found == slots.end() ? nullptr : &found->second;
  }
};

// `body` receives the handler's body and must outlive the answer's write. The answer to a HEAD
// request names the length of the body it leaves out.
BeastResponse to_beast(Response&& response, const Headers& extra, unsigned version, bool keep_alive,
                       bool head, std::string& body) {
  BeastResponse out;
  out.version(version);
  out.result(static_cast<unsigned>(response.status));
  if (!response.content_type.empty()) out.set(bhttp::field::content_type, response.content_type);
  for (const auto& [name, value] : response.headers.fields()) out.insert(name, value);
  for (const auto& [name, value] : extra.fields())
    if (!response.headers.contains(name)) out.insert(name, value);
  body = std::move(response.body);
  const std::string_view payload = response.static_body.value_or(body);
  out.body() = {payload.data(), payload.size()};
  out.keep_alive(keep_alive);
  out.prepare_payload();
  if (head) out.body() = {};
  return out;
}

// One connection: reads a request, hands it to a worker, writes the answer, and again while the
// client keeps the connection alive. Runs on its own strand. A deferred answer comes back to it
// as the sink of its request.
class Session : public AnswerSink, public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, Core& core)
      : stream_(std::move(socket)), core_(core), executor_{stream_.get_executor()} {}

  const Executor& executor() const override { return executor_; }

  // Like a worker, whoever answers finds no operation pending on the session, and touches it no
  // more once the answer's write has started.
  void answer(std::unique_ptr<Context> context, Handler finish, bool on_worker) override {
    if (!on_worker) return send_deferred(*context, finish);
    core_.pool.post([self = shared_from_this(),
                     context = std::shared_ptr<Context>(std::move(context)),
                     finish = std::move(finish)] { self->send_deferred(*context, finish); });
  }

  void start() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&Session::do_wait, shared_from_this()));
  }

 private:
  // Waits for the first byte of the next request, under the idle timeout.
  void do_wait() {
    if (buffer_.size() > 0) return do_read_header();  // pipelined
    stream_.expires_after(core_.options.idle_timeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            beast::bind_front_handler(&Session::on_wait, shared_from_this()));
  }

  void on_wait(beast::error_code ec, std::size_t bytes) {
    if (ec) return do_close();  // silent too long, or gone
    buffer_.commit(bytes);
    do_read_header();
  }

  // From the first byte on, the whole request must arrive within the read timeout. The body
  // limit waits for the route: a Content-Length is checked against it once the header is in.
  void do_read_header() {
    parser_.emplace();
    head_ = false;
    limit_request(*parser_, std::numeric_limits<std::size_t>::max());
    stream_.expires_after(core_.options.read_timeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        beast::bind_front_handler(&Session::on_read_header, shared_from_this()));
  }

  void on_read_header(beast::error_code ec, std::size_t) {
    if (ec) return on_read_error(ec);
    const BeastRequest& head = parser_->get();
    keep_alive_ = head.keep_alive();
    version_ = head.version();
    head_ = head.method() == bhttp::verb::head;
    request_ = to_request_head(head);
    // Refused before the body: a refused or oversized request ends its connection.
    if (core_.options.admit)
      if (auto refusal = core_.options.admit(request_)) return do_write(std::move(*refusal), false);
    routing_.emplace(route_request(core_.router, request_));
    const std::size_t limit = core_.body_limit(*routing_);
    if (parser_->content_length().value_or(0) > limit) return do_write(payload_too_large(), false);
    parser_->body_limit(limit);  // a chunked body is counted as it arrives
    take_turn();
  }

  // A route that takes turns reads the body only on its turn.
  void take_turn() {
    RouteSlots* slots = core_.slots_for(*routing_);
    if (!slots) return do_continue();
    slots->take([self = shared_from_this(), slots] {
      net::post(self->stream_.get_executor(), [self, slots] { self->on_turn(slots); });
    });
  }

  void on_turn(RouteSlots* slots) {
    slot_.reset(slots);
    stream_.expires_after(core_.options.read_timeout);  // the wait for the turn is not the client's
    do_continue();
  }

  // Asks for the body when the client waits to be asked.
  void do_continue() {
    if (beast::iequals(parser_->get()[bhttp::field::expect], "100-continue") && !parser_->is_done())
      return net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                              beast::bind_front_handler(&Session::on_continue, shared_from_this()));
    do_read_body();
  }

  void on_continue(beast::error_code ec, std::size_t) {
    if (ec) return do_close();
    do_read_body();
  }

  void do_read_body() {
    if (parser_->is_done()) return dispatch_request();
    bhttp::async_read(stream_, buffer_, *parser_,
                      beast::bind_front_handler(&Session::on_read_body, shared_from_this()));
  }

  void on_read_body(beast::error_code ec, std::size_t) {
    if (ec) return on_read_error(ec);
    dispatch_request();
  }

  void on_read_error(const beast::error_code& ec) {
    if (auto reply = read_error_reply(ec)) return do_write(std::move(*reply), false);
    do_close();  // timed out, reset, or closed mid-request
  }

  void dispatch_request() {
    stream_.expires_never();  // the handler's time is not the client's
    request_.body = std::move(parser_->get().body());
    auto* match = std::get_if<Match>(&*routing_);
    if (!match) {
      Response& answer = std::get<Response>(*routing_);
      if (answer.status != 404 || !core_.router.has_error_answer())
        return do_write(std::move(answer), keep_alive_);
      return post_unrouted();
    }
    switch (match->route.options.lane) {
      case Lane::io:
        if (auto response = run_handler(*match)) do_write(std::move(*response), keep_alive_);
        return;
      case Lane::worker:
        return post_handler(core_.pool);
      case Lane::held:
        return post_handler(core_.held_pool);
      case Lane::quick:
        return post_handler(core_.quick_pool);
    }
  }

  // A 404: the router may make a page of it, and rendering needs a worker.
  void post_unrouted() {
    core_.pool.post([self = shared_from_this()] {
      Response response = finish_answer(self->core_.router, self->request_,
                                        std::get<Response>(std::move(*self->routing_)),
                                        self->core_.options.renderer);
      net::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->do_write(std::move(response), self->keep_alive_);
      });
    });
  }

  void post_handler(WorkerPool& pool) {
    pool.post([self = shared_from_this()] { self->on_worker(); });
  }

  // On a worker thread. While the handler runs the session has no operation pending, so nothing
  // else touches it: the worker starts the answer's write itself, and the answer leaves without
  // waiting for the I/O thread to wake. The write completes on the session's strand, and the worker
  // touches the session no more once the write has started.
  void on_worker() {
    if (auto response = run_handler(std::get<Match>(*routing_)))
      do_write(std::move(*response), keep_alive_);
  }

  // The handler's answer; nothing when it deferred it or failed. A failed handler ends its
  // request, and the connection closes without an answer.
  std::optional<Response> run_handler(const Match& match) {
    return guarded([&] {
      return run_route(core_.router, match, request_, core_.options.renderer, shared_from_this());
    });
  }

  void send_deferred(Context& context, const Handler& finish) {
    const auto response = guarded([&]() -> std::optional<Response> {
      finish(context);
      core_.router.finish(context);
      return std::move(context.response());
    });
    if (response) do_write(std::move(*response), keep_alive_);
  }

  // What step gives; nothing when it throws, which is logged and closes the connection.
  template <class Step>
  std::optional<Response> guarded(const Step& step) {
    try {
      return step();
    } catch (const std::exception& e) {
      core_.log("http: " + request_.method + " " + request_.path + ": " + e.what());
    } catch (...) {
      core_.log("http: " + request_.method + " " + request_.path + ": unknown failure");
    }
    net::post(stream_.get_executor(),
              beast::bind_front_handler(&Session::do_close, shared_from_this()));
    return std::nullopt;
  }

  void do_write(Response response, bool keep_alive) {
    slot_.reset();
    if (core_.options.on_answer) core_.options.on_answer(answering_route(), response.status);
    routing_.reset();
    request_ = {};
    response_ =
        to_beast(std::move(response), core_.options.headers, version_, keep_alive, head_, body_);
    stream_.expires_after(core_.options.write_timeout);
    bhttp::async_write(stream_, response_,
                       beast::bind_front_handler(&Session::on_write, shared_from_this()));
  }

  // The route of the request being answered; null when none took it.
  const Route* answering_route() const {
    const Match* match = routing_ ? std::get_if<Match>(&*routing_) : nullptr;
    return match ? &match->route : nullptr;
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec) return;  // the client is gone; dropping the session closes the socket
    if (response_.need_eof()) return do_close();
    do_wait();
  }

  // Half-closes, then drains until the client closes too or the linger time is over.
  void do_close() {
    slot_.reset();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTimeout);
    do_drain();
  }

  void do_drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            beast::bind_front_handler(&Session::on_drain, shared_from_this()));
  }

  void on_drain(beast::error_code ec, std::size_t) {
    if (!ec) do_drain();
  }

  beast::tcp_stream stream_;
  Core& core_;
  Executor executor_;  // the strand's
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Request request_;                 // of the request in progress
  std::optional<Routing> routing_;  // where it goes
  Slot slot_;                       // its turn, when its route takes turns
  std::string body_;                // with response_, must live until its write completes
  BeastResponse response_;
  bool keep_alive_ = false;
  bool head_ = false;  // the answer goes without its body
  unsigned version_ = kHttp11;
};

}  // namespace

std::pair<std::string, std::string> split_listen_address(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size())
    throw ListenError("listen " + address + ": missing port");
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.starts_with('[') && host.ends_with(']'))
    host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  return {host, address.substr(colon + 1)};
}

Routing route_request(const Router& router, const Request& request) {
  if (!request.path.starts_with('/')) return bad_request();
  if (auto location = slash_redirect_location(request.path, request.query))
    return redirect_reply(slash_redirect_status(request.method), std::move(*location));
  if (auto match = router.match(request.method, request.path)) return std::move(*match);
  return not_found();
}

// Takes the answer of a request deferred outside the server: the loop that runs what the answer
// waits on turns on the calling thread, and the work handed to a worker runs there too.
class AnswerNow : public AnswerSink {
 public:
  const Executor& executor() const override { return executor_; }

  void answer(std::unique_ptr<Context> context, Handler finish, bool) override {
    finish(*context);
    answered_ = std::move(context);
  }

  std::unique_ptr<Context> wait() {
    ioc_.run();
    if (!answered_) throw std::logic_error("a deferred request was never answered");
    return std::move(answered_);
  }

 private:
  net::io_context ioc_;
  Executor executor_{ioc_.get_executor()};
  std::unique_ptr<Context> answered_;
};

std::optional<Response> run_route(const Router& router, const Match& match, const Request& request,
                                  const Renderer& renderer, std::shared_ptr<AnswerSink> later) {
  Context context(request, match.params, renderer, std::move(later));
  match.route.handler(context);
  if (context.deferred()) return std::nullopt;
  router.finish(context);
  return std::move(context.response());
}

Response finish_answer(const Router& router, const Request& request, Response answer,
                       const Renderer& renderer) {
  Context context(request, Params{}, renderer);
  context.reply(std::move(answer));
  router.finish(context);
  return std::move(context.response());
}

Response answer_now(const Handler& handler, const Request& request, Params params,
                    const Renderer& renderer) {
  const auto now = std::make_shared<AnswerNow>();
  Context context(request, std::move(params), renderer, now);
  handler(context);
  if (!context.deferred()) return std::move(context.response());
  return std::move(now->wait()->response());
}

Response handle_request(const Router& router, const Request& request, const Renderer& renderer) {
  Routing routing = route_request(router, request);
  if (const auto* match = std::get_if<Match>(&routing))
    return finish_answer(router, request,
                         answer_now(match->route.handler, request, match->params, renderer),
                         renderer);
  return finish_answer(router, request, std::get<Response>(std::move(routing)), renderer);
}

struct Server::Impl {
  Impl(const Router& router, ServerOptions options) : core(router, std::move(options)) {}
  ~Impl() { core.stop(); }

  void do_accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      on_accept(ec, std::move(socket));
    });
  }

  void on_accept(const beast::error_code& ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      core.log("http: accept: " + ec.message());
      accept_retry.expires_after(kAcceptRetryDelay);
      accept_retry.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) do_accept();
      });
      return;
    }
    std::make_shared<Session>(std::move(socket), core)->start();
    do_accept();
  }

  void do_heartbeat() {
    core.options.heartbeat();
    heartbeat_timer.expires_after(core.options.heartbeat_interval);
    heartbeat_timer.async_wait([this](beast::error_code ec) {
      if (!ec) do_heartbeat();
    });
  }

  // Declared first, so that it goes last: the sessions the loop still holds go with it, and may
  // give back a turn. Its workers have stopped before (~Impl).
  Core core;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer accept_retry{ioc};
  net::steady_timer heartbeat_timer{ioc};
};

Server::Server(const Router& router, ServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {}

Server::~Server() = default;

unsigned short Server::listen() {
  const std::string& address = impl_->core.options.listen;
  const auto [host, port] = split_listen_address(address);
  auto& acceptor = impl_->acceptor;
  try {
    tcp::resolver resolver(impl_->ioc);
    const tcp::endpoint endpoint =
        *resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service)
             .begin();
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
    return acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    beast::error_code ignored;
    acceptor.close(ignored);
    throw ListenError("listen " + address + ": " + e.code().message());
  }
}

void Server::run() {
  if (!impl_->acceptor.is_open()) listen();
  impl_->do_accept();
  const ServerOptions& options = impl_->core.options;
  if (options.on_serving) net::post(impl_->ioc, options.on_serving);
  if (options.heartbeat && options.heartbeat_interval.count() > 0)
    net::post(impl_->ioc, [this] { impl_->do_heartbeat(); });
  // One I/O thread: it only moves bytes and runs the quick handlers of Lane::io, and a second one
  // would add wake-ups between the two, not throughput. Handlers that wait run on the workers.
  impl_->ioc.run();
}

void Server::stop() {
  impl_->ioc.stop();
}

}  // namespace zk::http
