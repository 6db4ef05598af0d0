// The server over real sockets on 127.0.0.1, with a small blocking client.
#include "http/server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace zk::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using Reply = bhttp::response<bhttp::string_body>;

// Upper bound for any wait, so a broken server fails a test instead of hanging it.
constexpr auto kGuard = 30s;

net::io_context client_io;

class Client {
 public:
  explicit Client(unsigned short port) : socket_(client_io) {
    socket_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    timeval guard{std::chrono::seconds(kGuard).count(), 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }

  void send(const std::string& raw) { net::write(socket_, net::buffer(raw)); }

  // The next answer, or nothing when the server closed the connection instead.
  std::optional<Reply> read() {
    bhttp::response_parser<bhttp::string_body> parser;
    beast::error_code ec;
    bhttp::read(socket_, buffer_, parser, ec);
    if (ec == bhttp::error::end_of_stream) return std::nullopt;
    if (ec) throw beast::system_error(ec);
    return parser.release();
  }

  Reply get(const std::string& path, const std::string& extra_headers = {}) {
    send("GET " + path + " HTTP/1.1\r\nHost: kiosk\r\n" + extra_headers + "\r\n");
    auto reply = read();
    if (!reply) throw std::runtime_error("connection closed instead of an answer to " + path);
    return *reply;
  }

  // Whether the server has closed its side (nothing more to read).
  bool closed() {
    if (buffer_.size() > 0) return false;
    char byte;
    beast::error_code ec;
    socket_.read_some(net::buffer(&byte, 1), ec);
    return ec == net::error::eof;
  }

 private:
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

// Counts handlers that arrived and holds them until opened.
class Gate {
 public:
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool wait_arrivals(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return arrived_ >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    router.get("/hello", [](Context& c) { c.text("hello"); });
    router.get("/page", [](Context& c) { c.html("<p>page</p>"); });
    router.get("/json", [](Context& c) { c.json(Json{{"ok", true}}); });
    router.post("/echo", [](Context& c) { c.text(c.body()); });
    router.get("/boom", [](Context&) { throw std::runtime_error("boom!"); });
    router.get("/slow", [this](Context& c) {
      gate.arrive_and_wait();
      c.text("slow");
    });
  }

  void start(ServerOptions options = {}) {
    options.listen = "127.0.0.1:0";
    options.log = [this](const std::string& line) {
      std::lock_guard lock(log_mutex);
      log_lines.push_back(line);
    };
    server = std::make_unique<Server>(router, std::move(options));
    port = server->listen();
    thread = std::thread([this] { server->run(); });
  }

  void TearDown() override {
    gate.open();
    if (!server) return;
    server->stop();
    thread.join();
  }

  std::vector<std::string> logged() {
    std::lock_guard lock(log_mutex);
    return log_lines;
  }

  Router router;
  Gate gate;
  std::unique_ptr<Server> server;
  unsigned short port = 0;
  std::thread thread;
  std::mutex log_mutex;
  std::vector<std::string> log_lines;
};

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  start();
  Client client(port);
  for (int i = 0; i < 2; ++i) {
    const Reply reply = client.get("/hello");
    EXPECT_EQ(reply.result_int(), 200);
    EXPECT_EQ(reply.body(), "hello");
    EXPECT_TRUE(reply.keep_alive());
  }
  // Pipelined: both answered, in order.
  client.send("GET /page HTTP/1.1\r\nHost: k\r\n\r\nGET /hello HTTP/1.1\r\nHost: k\r\n\r\n");
  EXPECT_EQ(client.read()->body(), "<p>page</p>");
  EXPECT_EQ(client.read()->body(), "hello");

  const Reply last = client.get("/hello", "Connection: close\r\n");
  EXPECT_EQ(last.body(), "hello");
  EXPECT_FALSE(last.keep_alive());
  EXPECT_TRUE(client.closed());
}

TEST_F(ServerTest, Http10WithoutKeepAliveIsClosedAfterTheAnswer) {
  start();
  Client client(port);
  client.send("GET /hello HTTP/1.0\r\n\r\n");
  EXPECT_EQ(client.read()->body(), "hello");
  EXPECT_TRUE(client.closed());
}

TEST_F(ServerTest, TextAnswersNameTheirCharset) {
  start();
  Client client(port);
  const std::pair<const char*, const char*> cases[] = {
      {"/hello", "text/plain; charset=UTF-8"},
      {"/page", "text/html; charset=UTF-8"},
      {"/json", "application/json; charset=UTF-8"},
      {"/missing", "text/plain; charset=UTF-8"},
  };
  for (const auto& [path, type] : cases)
    EXPECT_EQ(client.get(path)[bhttp::field::content_type], type) << path;
}

TEST_F(ServerTest, RedirectsCarryTheirLocation) {
  start();
  Client client(port);
  const Reply reply = client.get("/tvxa/");
  EXPECT_EQ(reply.result_int(), 301);
  EXPECT_EQ(reply[bhttp::field::location], "/tvxa");
  client.send("POST /zerova/ajax/info/ HTTP/1.1\r\nHost: k\r\nContent-Length: 2\r\n\r\n{}");
  const auto post = client.read();
  EXPECT_EQ(post->result_int(), 307);
  EXPECT_EQ((*post)[bhttp::field::location], "/zerova/ajax/info");
}

TEST_F(ServerTest, BodiesOverTheLimitAre413) {
  ServerOptions options;
  options.body_limit = 16;
  start(options);

  Client fits(port);
  fits.send("POST /echo HTTP/1.1\r\nHost: k\r\nContent-Length: 16\r\n\r\n0123456789abcdef");
  EXPECT_EQ(fits.read()->body(), "0123456789abcdef");

  const char* too_large[] = {
      "POST /echo HTTP/1.1\r\nHost: k\r\nContent-Length: 17\r\n\r\n0123456789abcdefg",
      "POST /echo HTTP/1.1\r\nHost: k\r\nTransfer-Encoding: chunked\r\n\r\n"
      "a\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n",
  };
  for (const char* raw : too_large) {
    Client client(port);
    client.send(raw);
    const auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result_int(), 413);
    EXPECT_EQ((*reply)[bhttp::field::content_type], "text/plain; charset=UTF-8");
    EXPECT_TRUE(client.closed());
  }
}

TEST_F(ServerTest, ExpectContinueGetsTheBodySent) {
  start();
  Client client(port);
  client.send(
      "POST /echo HTTP/1.1\r\nHost: k\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(client.read()->result_int(), 100);
  client.send("hello");
  const auto reply = client.read();
  EXPECT_EQ(reply->result_int(), 200);
  EXPECT_EQ(reply->body(), "hello");
}

TEST_F(ServerTest, MalformedRequestsAre400AndSpareOtherConnections) {
  start();
  Client other(port);
  EXPECT_EQ(other.get("/hello").body(), "hello");
  for (const char* raw : {
           "BOGUS\r\n\r\n",
           "GET /hello HTTP/1.1\r\nNo colon here\r\n\r\n",
           "GET /hello HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
           "GET /hello HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
           "GET hello HTTP/1.1\r\n\r\n",
       }) {
    SCOPED_TRACE(raw);
    Client bad(port);
    bad.send(raw);
    const auto reply = bad.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result_int(), 400);
    EXPECT_EQ(reply->body(), "Bad Request");
  }
  EXPECT_EQ(other.get("/hello").body(), "hello");
}

TEST_F(ServerTest, ThrowingHandlerClosesOnlyItsConnection) {
  start();
  Client other(port);
  EXPECT_EQ(other.get("/hello").body(), "hello");

  Client failing(port);
  failing.send("GET /boom HTTP/1.1\r\nHost: k\r\n\r\n");
  EXPECT_EQ(failing.read(), std::nullopt);  // closed without an answer
  EXPECT_EQ(logged(), std::vector<std::string>{"http: GET /boom: boom!"});

  EXPECT_EQ(other.get("/hello").body(), "hello");
  EXPECT_EQ(Client(port).get("/hello").body(), "hello");
}

TEST_F(ServerTest, SilentConnectionsAreClosed) {
  ServerOptions options;
  options.idle_timeout = 20ms;
  options.read_timeout = 20ms;
  start(options);

  Client silent(port);
  EXPECT_TRUE(silent.closed());

  Client after_one(port);
  EXPECT_EQ(after_one.get("/hello").body(), "hello");
  EXPECT_TRUE(after_one.closed());

  Client slow(port);
  slow.send("GET /hello HTTP/1.1\r\n");  // and never the rest
  EXPECT_EQ(slow.read(), std::nullopt);
}

TEST_F(ServerTest, ListenFailuresReachTheCaller) {
  start();
  const std::string taken = "127.0.0.1:" + std::to_string(port);
  const std::pair<std::string, std::string> cases[] = {
      {taken, "listen " + taken + ": Address already in use"},
      {"nonsense", "listen nonsense: missing port"},
      {"127.0.0.1:", "listen 127.0.0.1:: missing port"},
  };
  for (const auto& [address, message] : cases) {
    ServerOptions options;
    options.listen = address;
    Server second(router, options);
    try {
      second.listen();
      ADD_FAILURE() << address << " was bound";
    } catch (const ListenError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  ServerOptions options;
  options.listen = "not-an-address:80";
  EXPECT_THROW(Server(router, options).run(), ListenError);
}

TEST_F(ServerTest, HeldRequestsDoNotDelayOthers) {
  constexpr int kHeld = 200;
  start();
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<Client>(port));
    held.back()->send("GET /slow HTTP/1.1\r\nHost: k\r\n\r\n");
  }
  ASSERT_TRUE(gate.wait_arrivals(kHeld));  // every one of them is inside its handler

  Client fast(port);
  EXPECT_EQ(fast.get("/hello").body(), "hello");
  EXPECT_EQ(fast.get("/json").body(), R"({"ok":true})");

  gate.open();
  for (auto& client : held) EXPECT_EQ(client->read()->body(), "slow");
}

}  // namespace
}  // namespace zk::http
