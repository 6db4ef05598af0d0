#include "http/keep_alive.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// One exchange's I/O on non-blocking sockets, every wait bounded by the exchange's deadline.
class Exchanger {
 public:
  Exchanger(const ClientRequest& request, std::chrono::milliseconds timeout)
      : request_(request), timeout_(timeout), deadline_(Clock::now() + timeout) {}

  Socket connect(const KeptTarget& target) const {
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
    if (::connect(socket.fd(), found->ai_addr, found->ai_addrlen) == 0) return socket;
    if (errno != EINPROGRESS) fail(connect_failure(target, errno));
    wait(socket.fd(), POLLOUT);
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) fail(connect_failure(target, error));
    return socket;
  }

  // False when the peer had closed the connection.
  bool send(int fd, std::string_view wire) const {
    while (!wire.empty()) {
      const ssize_t sent = ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
      if (sent >= 0) {
        wire.remove_prefix(static_cast<std::size_t>(sent));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait(fd, POLLOUT);
      } else if (errno == EPIPE || errno == ECONNRESET) {
        return false;
      } else if (errno != EINTR) {
        fail("send: " + error_text(errno));
      }
    }
    return true;
  }

  // The reply, or nullopt when the peer closed the connection before any byte of it. keep tells
  // whether the connection may carry another request.
  std::optional<KeptReply> receive(int fd, bool& keep) const {
    boost::beast::flat_buffer buffer;
    std::optional<Parser> parser;
    std::string status_line;
    std::size_t received = 0;
    keep = true;
    wait(fd, POLLIN);  // the reply cannot be there yet: spare the receive that would find nothing
    for (;;) {
      if (!parser) limit(parser.emplace());
      if (status_line.empty())
        if (auto line = take_status_line(buffer)) status_line = std::move(*line);
      if (buffer.size() > 0 && parse(*parser, buffer)) {
        if (!is_interim(*parser)) break;
        parser.reset();  // a 100 Continue before the reply itself
        status_line.clear();
        continue;
      }
      const auto space = buffer.prepare(kReadChunk);
      const ssize_t got = ::recv(fd, space.data(), space.size(), 0);
      if (got > 0) {
        buffer.commit(static_cast<std::size_t>(got));
        received += static_cast<std::size_t>(got);
      } else if (got == 0) {
        if (received == 0) return std::nullopt;
        boost::beast::error_code ec;
        parser->put_eof(ec);  // a body that lasts until the close
        if (ec) fail("connection closed before the reply was complete");
        keep = false;
        break;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait(fd, POLLIN);
      } else if (errno == ECONNRESET && received == 0) {
        return std::nullopt;
      } else if (errno != EINTR) {
        fail("recv: " + error_text(errno));
      }
    }
    keep = keep && parser->keep_alive() && buffer.size() == 0;
    auto& message = parser->get();
    KeptReply reply;
    reply.response.code = message.result_int();
    reply.response.status = status_from(status_line, reply.response.code);
    reply.response.body = std::move(message.body());
    const auto location = message[bhttp::field::location];
    reply.location.assign(location.data(), location.size());
    return reply;
  }

  [[noreturn]] void fail(const std::string& what, bool timed_out = false) const {
    throw exchange_failure(request_, what, timed_out);
  }

 private:
  // The parser's own body limit is not applied to a body that arrives with its header, nor is
  // "no limit" understood once the header has come alone: the limit is ours.
  void limit(Parser& parser) const {
    parser.eager(true);
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.skip(request_.method() == "HEAD");
  }

  // Feeds what was read to the parser; true once a message is complete.
  bool parse(Parser& parser, boost::beast::flat_buffer& buffer) const {
    while (buffer.size() > 0 && !parser.is_done()) {
      boost::beast::error_code ec;
      buffer.consume(parser.put(buffer.data(), ec));
      if (ec == bhttp::error::need_more) break;
      if (ec) fail("invalid reply: " + ec.message());
    }
    check_length(parser);
    return parser.is_done();
  }

  // A declared length over the limit fails before the body is read.
  void check_length(const Parser& parser) const {
    const std::size_t limit = request_.body_limit;
    if (limit == 0 || !parser.is_header_done()) return;
    const std::uint64_t declared =
        request_.method() == "HEAD" ? 0 : parser.content_length().value_or(0);
    if (declared > limit || parser.get().body().size() > limit)
      fail("reply body over " + std::to_string(limit) + " bytes");
  }

  static bool is_interim(const Parser& parser) {
    const unsigned code = parser.get().result_int();
    return code >= 100 && code < 200 && code != 101;
  }

  // Waits until fd is ready for events; fails with a time-out once the deadline has passed.
  void wait(int fd, short events) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) fail("timed out after " + timeout_text(), true);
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

  std::string timeout_text() const { return std::to_string(timeout_.count()) + " ms"; }

  const ClientRequest& request_;
  std::chrono::milliseconds timeout_;
  Clock::time_point deadline_;
};

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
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
