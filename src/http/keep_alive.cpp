#include "http/keep_alive.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

namespace zk::http::detail {
namespace {

namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using Parser = bhttp::response_parser<bhttp::string_body>;

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// A connection idle for longer may have been dropped by a firewall without either side knowing.
constexpr auto kMaxIdleAge = std::chrono::seconds(60);

std::string error_text(int error) {
  return std::system_category().message(error);
}

bool has_body(const ClientRequest& request) {
  return !request.body().empty() || (request.method() != "GET" && request.method() != "HEAD");
}

// The request as it goes on the wire. The headers were checked when the request was sent.
std::string wire_request(const ClientRequest& request, const KeptTarget& target) {
  std::string wire =
      request.method() + " " + target.target + " HTTP/1.1\r\nHost: " + target.authority + "\r\n";
  for (const auto& [name, value] : request.headers.fields()) wire += name + ": " + value + "\r\n";
  if (has_body(request))
    wire += "Content-Length: " + std::to_string(request.body().size()) + "\r\n";
  wire += "\r\n";
  wire += request.body();
  return wire;
}

// The status line at the head of buffer once it is all there; the parser's reason() would make
// up a phrase for a line that has none. "HTTP/1.1 200" without the space before the line's end
// is mended into a line with an empty phrase, as other clients take it: the parser wants the
// space.
std::optional<std::string> take_status_line(boost::beast::flat_buffer& buffer) {
  const std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
  const auto end = data.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string line(data.substr(0, end));
  if (line.size() == 12 && line.starts_with("HTTP/") && line[8] == ' ') {
    const std::string mended = line + " " + std::string(data.substr(end));
    buffer.clear();
    const auto space = buffer.prepare(mended.size());
    std::memcpy(space.data(), mended.data(), mended.size());
    buffer.commit(mended.size());
  }
  return line;
}

class ReplyReader;

// One exchange's I/O on non-blocking sockets. The blocking exchange waits with poll(), every
// wait bounded by the exchange's deadline; the exchange on a loop waits there.
class Exchanger {
 public:
  Exchanger(const ClientRequest& request, std::chrono::milliseconds timeout)
      : request_(request), timeout_(timeout), deadline_(Clock::now() + timeout) {}

  const ClientRequest& request() const { return request_; }

  // A socket whose connection has started; connected tells whether it is up already.
  Socket open(const KeptTarget& target, bool& connected) const {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // an address: nothing to resolve
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found))
      fail(std::string("address ") + target.host + ": " + ::gai_strerror(rc));
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
    Socket socket(::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           found->ai_protocol));
    if (socket.fd() < 0) fail("socket: " + error_text(errno));
    const int one = 1;
    ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connected = ::connect(socket.fd(), found->ai_addr, found->ai_addrlen) == 0;
    if (!connected && errno != EINPROGRESS) fail(connect_failure(target, errno));
    return socket;
  }

  // Once a connecting socket turned writable: fails when the connection was refused.
  void check_connected(int fd, const KeptTarget& target) const {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) fail(connect_failure(target, error));
  }

  Socket connect(const KeptTarget& target) const {
    bool connected = false;
    Socket socket = open(target, connected);
    if (!connected) {
      wait(socket.fd(), POLLOUT);
      check_connected(socket.fd(), target);
    }
    return socket;
  }

  enum class Sent { all, blocked, closed };  // closed: by the peer, before this request

  // Sends what the socket takes of wire, and drops it from wire.
  Sent send_some(int fd, std::string_view& wire) const {
    while (!wire.empty()) {
      const ssize_t sent = ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
      if (sent >= 0) {
        wire.remove_prefix(static_cast<std::size_t>(sent));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return Sent::blocked;
      } else if (errno == EPIPE || errno == ECONNRESET) {
        return Sent::closed;
      } else if (errno != EINTR) {
        fail("send: " + error_text(errno));
      }
    }
    return Sent::all;
  }

  // False when the peer had closed the connection.
  bool send(int fd, std::string_view wire) const {
    for (;;) {
      switch (send_some(fd, wire)) {
        case Sent::all:
          return true;
        case Sent::closed:
          return false;
        case Sent::blocked:
          wait(fd, POLLOUT);
      }
    }
  }

  // The reply, or nullopt when the peer closed the connection before any byte of it. keep tells
  // whether the connection may carry another request.
  std::optional<KeptReply> receive(int fd, bool& keep) const;

  [[noreturn]] void fail(const std::string& what, bool timed_out = false) const {
    throw exchange_failure(request_, what, timed_out);
  }

  [[noreturn]] void fail_timed_out() const {
    fail("timed out after " + std::to_string(timeout_.count()) + " ms", true);
  }

 private:
  // Waits until fd is ready for events; fails with a time-out once the deadline has passed.
  void wait(int fd, short events) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) fail_timed_out();
      pollfd entry{fd, events, 0};
      const int ready =
          ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) fail("poll: " + error_text(errno));
    }
  }

  std::string connect_failure(const KeptTarget& target, int error) const {
    return "connect to " + target.host + " port " + target.port + ": " + error_text(error);
  }

  const ClientRequest& request_;
  std::chrono::milliseconds timeout_;
  Clock::time_point deadline_;
};

// A reply as it arrives on a non-blocking socket.
class ReplyReader {
 public:
  explicit ReplyReader(const Exchanger& io) : io_(io) {}

  enum class State { more, done, closed };  // closed: by the peer, before any byte of a reply

  // Reads until the reply is complete or the socket holds nothing more for now.
  State read(int fd) {
    for (;;) {
      if (!parser_) limit(parser_.emplace());
      if (status_line_.empty())
        if (auto line = take_status_line(buffer_)) status_line_ = std::move(*line);
      if (buffer_.size() > 0 && parse()) {
        if (!is_interim()) return State::done;
        parser_.reset();  // a 100 Continue before the reply itself
        status_line_.clear();
        continue;
      }
      const auto space = buffer_.prepare(kReadChunk);
      const ssize_t got = ::recv(fd, space.data(), space.size(), 0);
      if (got > 0) {
        buffer_.commit(static_cast<std::size_t>(got));
        received_ += static_cast<std::size_t>(got);
      } else if (got == 0) {
        if (received_ == 0) return State::closed;
        boost::beast::error_code ec;
        parser_->put_eof(ec);  // a body that lasts until the close
        if (ec) io_.fail("connection closed before the reply was complete");
        closed_ = true;
        return State::done;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return State::more;
      } else if (errno == ECONNRESET && received_ == 0) {
        return State::closed;
      } else if (errno != EINTR) {
        io_.fail("recv: " + error_text(errno));
      }
    }
  }

  // Once read() is done: the reply, and whether its connection may carry another request.
  KeptReply take(bool& keep) {
    keep = !closed_ && parser_->keep_alive() && buffer_.size() == 0;
    auto& message = parser_->get();
    KeptReply reply;
    reply.response.code = message.result_int();
    reply.response.status = status_from(status_line_, reply.response.code);
    reply.response.body = std::move(message.body());
    const auto location = message[bhttp::field::location];
    reply.location.assign(location.data(), location.size());
    return reply;
  }

 private:
  // The parser's own body limit is not applied to a body that arrives with its header, nor is
  // "no limit" understood once the header has come alone: the limit is ours.
  void limit(Parser& parser) const {
    parser.eager(true);
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.skip(io_.request().method() == "HEAD");
  }

  // Feeds what was read to the parser; true once a message is complete.
  bool parse() {
    while (buffer_.size() > 0 && !parser_->is_done()) {
      boost::beast::error_code ec;
      buffer_.consume(parser_->put(buffer_.data(), ec));
      if (ec == bhttp::error::need_more) break;
      if (ec) io_.fail("invalid reply: " + ec.message());
    }
    check_length();
    return parser_->is_done();
  }

  // A declared length over the limit fails before the body is read.
  void check_length() const {
    const std::size_t limit = io_.request().body_limit;
    if (limit == 0 || !parser_->is_header_done()) return;
    const std::uint64_t declared =
        io_.request().method() == "HEAD" ? 0 : parser_->content_length().value_or(0);
    if (declared > limit || parser_->get().body().size() > limit)
      io_.fail("reply body over " + std::to_string(limit) + " bytes");
  }

  bool is_interim() const {
    const unsigned code = parser_->get().result_int();
    return code >= 100 && code < 200 && code != 101;
  }

  const Exchanger& io_;
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::string status_line_;
  std::size_t received_ = 0;
  bool closed_ = false;  // the reply ended with the connection
};

std::optional<KeptReply> Exchanger::receive(int fd, bool& keep) const {
  ReplyReader reader(*this);
  wait(fd, POLLIN);  // the reply cannot be there yet: spare the receive that would find nothing
  for (;;) {
    switch (reader.read(fd)) {
      case ReplyReader::State::done:
        return reader.take(keep);
      case ReplyReader::State::closed:
        return std::nullopt;
      case ReplyReader::State::more:
        wait(fd, POLLIN);
    }
  }
}

// The exchange of KeptConnections::exchange with its waits on a loop. Its steps run one at a time
// on the loop's executor (a strand); the time-out ends it wherever it is.
class LaterExchange : public std::enable_shared_from_this<LaterExchange> {
 public:
  LaterExchange(KeptConnections& connections, const ClientRequest& request, KeptTarget target,
                std::chrono::milliseconds timeout, const net::any_io_executor& executor,
                KeptConnections::LaterDone done)
      : connections_(connections),
        request_(request),
        target_(std::move(target)),
        io_(request_, timeout),
        timeout_(timeout),
        wire_(wire_request(request_, target_)),
        key_(target_.host + " " + target_.port),
        socket_(executor),
        timer_(executor),
        done_(std::move(done)) {}

  void start() {
    timer_.expires_after(timeout_);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->step([&] { self->io_.fail_timed_out(); });
    });
    step([&] {
      if (std::optional<Socket> kept = connections_.take(key_)) return send_on(std::move(*kept));
      connect();
    });
  }

 private:
  // Runs one step; its failure ends the exchange. What the caller's `done` throws goes on.
  template <class Step>
  void step(const Step& run) {
    if (!done_) return;  // ended already
    try {
      run();
    } catch (const TransportError& e) {
      if (!done_) throw;
      finish(e);
    }
  }

  // Runs a step once the socket is ready for `what`.
  template <class Step>
  void when(net::posix::stream_descriptor::wait_type what, Step next) {
    socket_.async_wait(what, [self = shared_from_this(), next](boost::system::error_code ec) {
      if (!ec) self->step([&] { next(*self); });
    });
  }

  void connect() {
    on_kept_ = false;
    bool connected = false;
    use(io_.open(target_, connected));
    if (connected) return send();
    when(net::posix::stream_descriptor::wait_write, [](LaterExchange& self) {
      self.io_.check_connected(self.socket_.native_handle(), self.target_);
      self.send();
    });
  }

  void send_on(Socket kept) {
    use(std::move(kept));
    send();
  }

  // The connection the request goes on from the start, in place of one that closed.
  void use(Socket socket) {
    boost::system::error_code ec;
    socket_.close(ec);
    socket_.assign(socket.fd(), ec);
    if (ec) io_.fail("watch the connection: " + ec.message());
    socket.release();  // socket_ closes it now
    unsent_ = wire_;
    reader_.emplace(io_);
  }

  void send() {
    switch (io_.send_some(socket_.native_handle(), unsent_)) {
      case Exchanger::Sent::all:
        return when(net::posix::stream_descriptor::wait_read,
                    [](LaterExchange& self) { self.read(); });
      case Exchanger::Sent::blocked:
        return when(net::posix::stream_descriptor::wait_write,
                    [](LaterExchange& self) { self.send(); });
      case Exchanger::Sent::closed:
        return closed();
    }
  }

  void read() {
    switch (reader_->read(socket_.native_handle())) {
      case ReplyReader::State::more:
        return when(net::posix::stream_descriptor::wait_read,
                    [](LaterExchange& self) { self.read(); });
      case ReplyReader::State::closed:
        return closed();
      case ReplyReader::State::done: {
        bool reusable = false;
        KeptReply reply = reader_->take(reusable);
        if (reusable) connections_.keep(key_, Socket(socket_.release()));
        return finish(std::move(reply));
      }
    }
  }

  // The peer closed the connection before any byte of a reply. The request may be repeated: a
  // kept connection may have been closed while it was idle, so it goes once more on a new one.
  void closed() {
    if (!on_kept_) io_.fail("connection closed without a reply");
    connect();
  }

  void finish(std::variant<KeptReply, TransportError> outcome) {
    timer_.cancel();
    boost::system::error_code ignored;
    socket_.close(ignored);
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(outcome));
  }

  KeptConnections& connections_;
  const ClientRequest request_;
  const KeptTarget target_;
  const Exchanger io_;
  const std::chrono::milliseconds timeout_;
  const std::string wire_;
  const std::string key_;
  net::posix::stream_descriptor socket_;
  net::steady_timer timer_;
  KeptConnections::LaterDone done_;  // empty once the exchange has ended
  bool on_kept_ = true;              // the socket is a kept connection
  std::string_view unsent_;          // of wire_
  std::optional<ReplyReader> reader_;
};

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int Socket::release() {
  return std::exchange(fd_, -1);
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

KeptReply KeptConnections::exchange(const ClientRequest& request, const KeptTarget& target,
                                    std::chrono::milliseconds timeout) {
  const Exchanger io(request, timeout);
  const std::string wire = wire_request(request, target);
  const std::string key = target.host + " " + target.port;
  // The reply over socket, or nullopt when the peer had closed it.
  const auto over = [&](Socket socket) -> std::optional<KeptReply> {
    if (!io.send(socket.fd(), wire)) return std::nullopt;
    bool reusable = false;
    std::optional<KeptReply> reply = io.receive(socket.fd(), reusable);
    if (reply && reusable) keep(key, std::move(socket));
    return reply;
  };
  if (std::optional<Socket> kept = take(key))
    if (auto reply = over(std::move(*kept))) return std::move(*reply);
  if (auto reply = over(io.connect(target))) return std::move(*reply);
  io.fail("connection closed without a reply");
}

void KeptConnections::exchange_later(const ClientRequest& request, KeptTarget target,
                                     std::chrono::milliseconds timeout,
                                     const net::any_io_executor& executor, LaterDone done) {
  // Started on the loop, so that every step runs there, one at a time.
  net::dispatch(executor, [exchange = std::make_shared<LaterExchange>(
                               *this, request, std::move(target), timeout, executor,
                               std::move(done))] { exchange->start(); });
}

std::optional<Socket> KeptConnections::take(const std::string& key) {
  const auto now = Clock::now();
  std::vector<Idle> stale;  // closed outside the lock
  std::optional<Socket> found;
  {
    std::lock_guard lock(mu_);
    // Kept in the order they were kept: the old ones lead.
    const auto young = std::ranges::find_if(
        idle_, [&](const Idle& idle) { return now - idle.since < kMaxIdleAge; });
    std::move(idle_.begin(), young, std::back_inserter(stale));
    idle_.erase(idle_.begin(), young);
    // The most recently used: the likeliest to be still open.
    const auto it = std::ranges::find(idle_.rbegin(), idle_.rend(), key, &Idle::key);
    if (it != idle_.rend()) {
      found.emplace(std::move(it->socket));
      idle_.erase(std::next(it).base());
    }
  }
  return found;
}

void KeptConnections::keep(std::string key, Socket socket) {
  std::optional<Idle> dropped;  // closed outside the lock
  std::lock_guard lock(mu_);
  if (idle_.size() >= kMaxIdle) {
    dropped.emplace(std::move(idle_.front()));
    idle_.erase(idle_.begin());
  }
  idle_.push_back({std::move(key), std::move(socket), Clock::now()});
}

}  // namespace zk::http::detail
