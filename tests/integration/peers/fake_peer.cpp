/*
 * Runs a small HTTP/1.1 server on a loopback port, so that tests can inspect what a client sent
 * and choose what it gets back. An acceptor thread gives each connection its own worker, which
 * reads a request, records it, asks the handler for a Reply, waits out its delay and sends it. mu_
 * guards the recorded requests, the open sockets and the stop flag, while handler_mu_ guards the
 * handler. Stopping shuts the sockets and wakes waiting workers first, and only then joins the
 * threads.
 */
#include "fake_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace zk::fake {
namespace {

// A socket listening on 127.0.0.1 at a port the kernel picks.
int listen_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still 0, which makes bind choose a free port, so getsockname has to read it back.
  // Once listen succeeds the kernel queues connections, and a client may connect before accept
  // runs.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return; otherwise SIGPIPE would end the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until buffer holds at least `size` bytes; false when the connection ends first.
bool read_until_size(int fd, std::string& buffer, std::size_t size) {
  char chunk[16384];
  while (buffer.size() < size) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one request off the connection; false when the connection ends first.
bool read_request(int fd, std::string& buffer, ReceivedRequest& request) {
  std::size_t head_end;
  // Asking for one byte more than the buffer holds means "wait for any new data". Bytes read past
  // this request stay in the buffer for the next call.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!read_until_size(fd, buffer, buffer.size() + 1)) return false;
  const std::string head = buffer.substr(0, head_end);
  buffer.erase(0, head_end + 4);

  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  // For "GET /v HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from
  // index 4.
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  // For the last header line_end becomes npos; substr then takes the rest of the head, and the
  // loop ends.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // A value of spaces alone yields npos, which min turns into the full length, leaving an empty
    // value.
    value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  const std::string length_text = request.header("Content-Length");
  const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
  if (!read_until_size(fd, buffer, length)) return false;
  request.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return true;
}

// Content-Length always matches the body, so the client knows where a reply ends and can reuse the
// connection.
std::string serialize(const Reply& reply) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status);
  if (!reply.reason.empty()) out += " " + reply.reason;
  out += "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  return out + "\r\n" + reply.body;
}

std::string reason_for(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

// Ignores case and returns the first match. A missing header and an empty one both give an empty
// string; has_header tells them apart. Lengths are compared first because a string_view need not
// end in a null character.
std::string ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0)
      return value;
  return {};
}

bool ReceivedRequest::has_header(std::string_view name) const {
  return std::ranges::any_of(headers, [&](const auto& field) {
    return field.first.size() == name.size() &&
           ::strncasecmp(field.first.data(), name.data(), name.size()) == 0;
  });
}

Reply json(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.reason = reason_for(status);
  reply.body = std::move(body);
  reply.headers = {{"Content-Type", "application/json"}};
  return reply;
}

// Only the delay matters here: the client's time-out should strike first, and stop() cuts the wait
// short.
Reply stall() {
  Reply reply = json(200, "{}");
  reply.delay = std::chrono::hours(1);
  return reply;
}

Reply drop() {
  Reply reply;
  reply.close = true;
  return reply;
}

// Members are initialised in the order the class declares them, so the port, the socket and all
// that accept_loop uses must be declared before acceptor_, whose thread starts at once.
FakePeer::FakePeer()
    : listen_fd_(listen_loopback(port_)),
      handler_([](const ReceivedRequest&) { return json(200, "{}"); }),
      acceptor_(&FakePeer::accept_loop, this) {}

FakePeer::~FakePeer() {
  stop();
}

// May be called more than once, as the destructor calls it again after an explicit stop.
void FakePeer::stop() {
  {
    const std::lock_guard lock(mu_);
    stopping_ = true;
    // Shutdown wakes a worker blocked in recv, while closing is left to that worker, so the
    // descriptor number cannot be reused under it.
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_cv_.notify_all();
  if (!acceptor_.joinable()) return;  // stopped before
  ::shutdown(listen_fd_, SHUT_RDWR);
  // With the acceptor gone, workers_ can no longer grow and is walked without mu_. Holding mu_
  // would deadlock, since each worker takes it before it ends.
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& worker : workers_) worker.join();
}

std::string FakePeer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakePeer::always(Reply reply) {
  handle([reply = std::move(reply)](const ReceivedRequest&) { return reply; });
}

void FakePeer::script(std::vector<Reply> replies) {
  // Answers in order and then repeats the last reply: three replies give indexes 0, 1, 2, 2. The
  // list must not be empty.
  handle([replies = std::move(replies), next = std::size_t{0}](const ReceivedRequest&) mutable {
    const Reply& reply = replies[std::min(next, replies.size() - 1)];
    ++next;
    return reply;
  });
}

// Waits for a handler that is running under the lock, so the new one takes effect between
// requests.
void FakePeer::handle(Handler handler) {
  const std::lock_guard lock(handler_mu_);
  handler_ = std::move(handler);
  concurrent_ = false;
}

void FakePeer::handle_concurrently(Handler handler) {
  const std::lock_guard lock(handler_mu_);
  handler_ = std::move(handler);
  concurrent_ = true;
}

std::vector<ReceivedRequest> FakePeer::requests() const {
  const std::lock_guard lock(mu_);
  return requests_;
}

int FakePeer::connections() const {
  const std::lock_guard lock(mu_);
  return connections_;
}

void FakePeer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return;  // shut down
    // Checking the flag and registering the socket under one lock means stop() either sees this
    // descriptor or makes the loop close it here.
    const std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    ++connections_;
    workers_.emplace_back(&FakePeer::serve, this, fd);
  }
}

void FakePeer::serve(int fd) {
  std::string buffer;
  ReceivedRequest request;
  while (read_request(fd, buffer, request)) {
    const Reply reply = answer(request);
    if (reply.close || !wait_or_stop(reply.delay) || !send_reply(fd, reply)) break;
    // read_request appends headers, so those of the previous request would otherwise pile up on a
    // reused connection.
    request = ReceivedRequest{};
  }
  // Removing and closing under the lock keeps stop() from shutting down a number that already
  // belongs to another socket.
  const std::lock_guard lock(mu_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

bool FakePeer::send_reply(int fd, const Reply& reply) {
  const std::string text = serialize(reply);
  if (reply.body_delay.count() == 0) return send_all(fd, text);
  const std::string_view all(text);
  // The body is the tail of the text, so the difference in size marks where the head ends; the
  // client gets the head, then waits for the body.
  const std::size_t head = all.size() - reply.body.size();
  return send_all(fd, all.substr(0, head)) && wait_or_stop(reply.body_delay) &&
         send_all(fd, all.substr(head));
}

Reply FakePeer::answer(const ReceivedRequest& request) {
  {
    const std::lock_guard lock(mu_);
    // Recorded before the handler runs, so a request that is then dropped or stalled still shows
    // up in requests().
    requests_.push_back(request);
  }
  std::unique_lock lock(handler_mu_);
  if (!concurrent_) return handler_(request);
  // Each concurrent call works on its own copy, taken under the lock; state the calls should share
  // must be captured by reference and guarded by the handler.
  const Handler handler = handler_;
  lock.unlock();
  return handler(request);
}

// True when the delay ran out, false when the peer is stopping. A zero delay returns at once.
bool FakePeer::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mu_);
  stopped_cv_.wait_for(lock, delay, [&] { return stopping_; });
  return !stopping_;
}

// Takes a port from the kernel and closes the socket straight away, which leaves an address with
// no listener behind it.
std::string refused_url() {
  int port = 0;
  ::close(listen_loopback(port));
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace zk::fake
