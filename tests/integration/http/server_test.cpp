// The server over real sockets on 127.0.0.1, with a small blocking client.
#include "http/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/io_executor.hpp"
#include "http/replies.hpp"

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

// Shared by all clients and never run: they use blocking calls only, which need no event loop.
net::io_context client_io;

// A client on one connection. It sends raw text, so a test can send pipelined, incomplete or
// malformed requests, and it keeps what it has received but not yet parsed in buffer_ from one
// read() to the next.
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
    // A parser serves for one message, so each answer gets a new one. It stops at the end of its
    // message and leaves further bytes in buffer_, which matters when pipelined answers arrive
    // together.
    bhttp::response_parser<bhttp::string_body> parser;
    beast::error_code ec;
    bhttp::read(socket_, buffer_, parser, ec);
    // Reported only when the connection ends before the first byte of an answer. A close in the
    // middle of one is a different error and throws below.
    if (ec == bhttp::error::end_of_stream) return std::nullopt;
    if (ec) throw beast::system_error(ec);
    return parser.release();
  }

  // Each extra header has to bring its own line break, as the one for Connection: close does,
  // because the break added after them ends the header block.
  Reply get(const std::string& path, const std::string& extra_headers = {}) {
    send("GET " + path + " HTTP/1.1\r\nHost: kiosk\r\n" + extra_headers + "\r\n");
    auto reply = read();
    if (!reply) throw std::runtime_error("connection closed instead of an answer to " + path);
    return *reply;
  }

  // Whether the server has closed its side (nothing more to read).
  bool closed() {
    // Buffered bytes belong to an answer not read yet, so the question is settled without touching
    // the socket. Otherwise the call blocks until data or the end arrives, and a byte it receives
    // is lost to later reads; only an orderly end counts, not a reset.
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
  // Counts the arrival before waiting, so wait_arrivals() sees a handler that is about to block.
  // Once the gate is open, later arrivals pass straight through.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // n counts all arrivals since the gate was made, not new ones: after waiting for 1, the next
  // handler is waited for with 2. Returns false once kGuard has passed without them.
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

// Runs the server on a thread of its own while the test body is the client. Tests add routes and
// set options first and then call start(); TearDown() stops the server and joins the thread.
// Routes from the constructor are there in every test.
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

  // Overwrites listen and log whatever the test passed; the other options are handed on as given.
  void start(ServerOptions options = {}) {
    options.listen = "127.0.0.1:0";
    options.log = [this](const std::string& line) {
      std::lock_guard lock(log_mutex);
      log_lines.push_back(line);
    };
    server = std::make_unique<Server>(router, std::move(options));
    // Listening starts before the thread does, so the port is known and a client can connect as
    // soon as start() returns, even if run() has not begun.
    port = server->listen();
    thread = std::thread([this] { server->run(); });
  }

  void TearDown() override {
    // A handler may still be held in the gate when an assertion ended the test early; it has to
    // get out before the server is stopped and the thread joined.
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
  // Has to be joined before the fixture is destroyed, since destroying a joinable std::thread
  // terminates the program.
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
  // HTTP/1.0 closes after each answer unless the client asks for keep-alive, and it needs no Host
  // header.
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
  // The header value is a view into the temporary reply, which lives just long enough for the
  // comparison; keeping the view would leave it dangling.
  for (const auto& [path, type] : cases)
    EXPECT_EQ(client.get(path)[bhttp::field::content_type], type) << path;
}

TEST_F(ServerTest, RedirectsCarryTheirLocation) {
  start();
  Client client(port);
  const Reply reply = client.get("/tvxa/");
  EXPECT_EQ(reply.result_int(), 301);
  EXPECT_EQ(reply[bhttp::field::location], "/tvxa");
  // A GET gets 301, but the POST gets 307, which obliges the client to repeat the method and body;
  // after a 301 many clients would send a GET.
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

  // The first request is one byte over the limit of 16. The chunked one announces no total: its
  // two chunks of hexadecimal a, ten bytes each, fit singly but add up to 20, so the limit must
  // count across chunks.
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

TEST_F(ServerTest, RoutesMaySetTheirOwnBodyLimit) {
  router.add("POST", "/large", [](Context& c) { c.text(c.body()); }, {}, {Lane::worker, 32});
  ServerOptions options;
  options.body_limit = 16;
  start(options);

  // The status of a POST of `size` bytes, sent with a length or as one chunk.
  const auto post = [this](const std::string& path, std::size_t size, bool chunked) {
    // A chunk size is written in hexadecimal and Content-Length in decimal: 33 bytes are announced
    // as 21 in one form and 33 in the other.
    std::ostringstream request;
    request << "POST " << path << " HTTP/1.1\r\nHost: k\r\n";
    if (chunked)
      request << "Transfer-Encoding: chunked\r\n\r\n"
              << std::hex << size << "\r\n"
              << std::string(size, 'x') << "\r\n0\r\n\r\n";
    else
      request << "Content-Length: " << size << "\r\n\r\n" << std::string(size, 'x');
    Client client(port);
    client.send(request.str());
    return client.read()->result_int();
  };
  // Each limit is tried at its last allowed size and one byte above. An unknown path gives 404
  // only while the body fits; beyond that 413 wins.
  const struct {
    const char* path;
    std::size_t size;
    int status;
  } cases[] = {
      {"/large", 32, 200},   {"/large", 33, 413},    // the route's own limit
      {"/echo", 16, 200},    {"/echo", 17, 413},     // the server's
      {"/nowhere", 16, 404}, {"/nowhere", 17, 413},  // no route: the server's too
  };
  for (const auto& c : cases)
    for (const bool chunked : {false, true})
      EXPECT_EQ(post(c.path, c.size, chunked), c.status)
          << c.path << " " << c.size << (chunked ? " chunked" : "");
}

// The I/O thread answers what needs no worker, and the held routes have threads of their own:
// neither pool being full stops the others.
TEST_F(ServerTest, EachLaneHasItsOwnThreads) {
  router.add("GET", "/held",
             [this](Context& c) {
               gate.arrive_and_wait();
               c.text("held");
             },
             {}, {Lane::held, {}});
  router.add("GET", "/memory", [](Context& c) { c.text("memory"); }, {}, {Lane::io, {}});
  ServerOptions options;
  options.max_workers = 1;
  options.max_held_workers = 1;
  start(options);

  Client held(port), held_queued(port), slow(port);
  held.send("GET /held HTTP/1.1\r\nHost: k\r\n\r\n");
  held_queued.send("GET /held HTTP/1.1\r\nHost: k\r\n\r\n");
  // Only one of the two /held requests can arrive, whichever gets the single held thread; the
  // other stays queued until the gate opens.
  ASSERT_TRUE(gate.wait_arrivals(1));
  EXPECT_EQ(Client(port).get("/hello").body(), "hello") << "the worker is free";

  slow.send("GET /slow HTTP/1.1\r\nHost: k\r\n\r\n");
  ASSERT_TRUE(gate.wait_arrivals(2));  // the worker is taken too; the second /held waits
  EXPECT_EQ(Client(port).get("/memory").body(), "memory");
  EXPECT_EQ(Client(port).get("/missing").result_int(), 404);
  EXPECT_EQ(Client(port).get("/memory/").result_int(), 301);

  gate.open();
  EXPECT_EQ(held.read()->body(), "held");
  EXPECT_EQ(held_queued.read()->body(), "held");
  EXPECT_EQ(slow.read()->body(), "slow");
}

// Refused on the header alone: the body is never asked for, the handler never runs, and the
// connection ends with the refusal.
TEST_F(ServerTest, AdmissionRefusesBeforeTheBody) {
  std::atomic<int> echoed = 0;
  router.post("/count", [&](Context& c) {
    ++echoed;
    c.text(c.body());
  });
  ServerOptions options;
  // nullopt lets the request go on to its body; a response is sent in its place.
  options.admit = [](const Request& head) -> std::optional<Response> {
    if (head.headers.get("Host") == "ours" && head.path == "/count") return std::nullopt;
    return forbidden("not here");
  };
  start(options);

  Client refused(port);
  // No body byte is sent, so the 403 can rest on the header alone. If the server had asked for the
  // body, read() would return its 100 first.
  refused.send(
      "POST /count HTTP/1.1\r\nHost: theirs\r\nExpect: 100-continue\r\n"
      "Content-Length: 5\r\n\r\n");
  const auto refusal = refused.read();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->result_int(), 403);
  EXPECT_EQ(refusal->body(), "not here");
  EXPECT_TRUE(refused.closed());

  Client admitted(port);
  admitted.send("POST /count HTTP/1.1\r\nHost: ours\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(admitted.read()->body(), "hello");
  EXPECT_EQ(echoed, 1);
}

TEST_F(ServerTest, ExtraHeadersGoOnEveryAnswerThatLacksThem) {
  router.get("/own", [](Context& c) {
    Response response = text_reply(200, "own");
    response.headers.add("X-Policy", "own");
    c.reply(std::move(response));
  });
  ServerOptions options;
  options.headers.add("X-Policy", "server");
  start(options);
  Client client(port);
  // The three paths cover an answer from a handler, the 404 and the redirect for the trailing
  // slash.
  for (const char* path : {"/hello", "/missing", "/hello/"})
    EXPECT_EQ(client.get(path)["X-Policy"], "server") << path;
  const Reply own = client.get("/own");
  EXPECT_EQ(own["X-Policy"], "own");
  // The lookup returns just one match, so the count is needed to rule out a second X-Policy added
  // by the server.
  EXPECT_EQ(own.count("X-Policy"), 1u);
}

TEST_F(ServerTest, ExpectContinueGetsTheBodySent) {
  start();
  Client client(port);
  client.send(
      "POST /echo HTTP/1.1\r\nHost: k\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  // The interim 100 is parsed as a complete answer without a body; the real one comes with the
  // next read().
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
  // In turn: an incomplete request line, a header line without a colon, a length that is no
  // number, two lengths that contradict each other, and a target without its leading slash.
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
  // The read above returns when the connection closes, so this holds only if the server logs
  // before closing.
  EXPECT_EQ(logged(), std::vector<std::string>{"http: GET /boom: boom!"});

  EXPECT_EQ(other.get("/hello").body(), "hello");
  EXPECT_EQ(Client(port).get("/hello").body(), "hello");
}

TEST_F(ServerTest, SilentConnectionsAreClosed) {
  ServerOptions options;
  // Three stages are covered: no request at all, a pause after an answered one, and a request that
  // stops within its header. All end in a close without an error answer.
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
  // run() without an earlier listen() binds by itself and passes the same error on.
  EXPECT_THROW(Server(router, options).run(), ListenError);
}

TEST_F(ServerTest, HeldRequestsDoNotDelayOthers) {
  // Each held request occupies a worker thread, so with the default options the pool must reach
  // 200 threads before wait_arrivals() succeeds, and still serve /hello.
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

// What the server tells its supervisor: that it serves, once, and a heartbeat from its I/O loop,
// shared with the server's threads so it outlives the test body.
struct Beats {
  std::mutex mutex;
  std::condition_variable changed;
  int serving = 0;
  int beats = 0;

  bool wait_beats(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kGuard, [&] { return beats >= n; });
  }
  int count() {
    std::lock_guard lock(mutex);
    return beats;
  }
};

TEST_F(ServerTest, HeartbeatStopsWhileTheLoopIsStuck) {
  router.add("GET", "/stuck",
             [this](Context& c) {
               gate.arrive_and_wait();
               c.text("unstuck");
             },
             {}, {Lane::io, {}});
  auto beats = std::make_shared<Beats>();
  ServerOptions options;
  options.on_serving = [beats] {
    std::lock_guard lock(beats->mutex);
    // No notification here: serving is only read at the end, while beats is waited for.
    ++beats->serving;
  };
  options.heartbeat = [beats] {
    std::lock_guard lock(beats->mutex);
    ++beats->beats;
    beats->changed.notify_all();
  };
  options.heartbeat_interval = 2ms;
  start(options);
  ASSERT_TRUE(beats->wait_beats(3));

  Client stuck(port);
  stuck.send("GET /stuck HTTP/1.1\r\nHost: k\r\n\r\n");
  ASSERT_TRUE(gate.wait_arrivals(1));  // the only I/O thread is held in the handler
  // Taken after the arrival: from then on the loop is inside the handler and cannot beat, so the
  // number cannot change under the test.
  const int before = beats->count();
  std::this_thread::sleep_for(100ms);  // fifty heartbeats' time
  EXPECT_EQ(beats->count(), before) << "a heartbeat while the loop was stuck";

  gate.open();
  EXPECT_EQ(stuck.read()->body(), "unstuck");
  // before + 1 asks for a beat later than the blockage, as beats is never reset.
  EXPECT_TRUE(beats->wait_beats(before + 1)) << "no heartbeat once the loop turned again";
  std::lock_guard lock(beats->mutex);
  EXPECT_EQ(beats->serving, 1);
}

// Out of descriptors, a pending connection cannot be accepted: the server pauses instead of
// retrying at once, and takes the connection when descriptors are free again.
// While they have run out, nothing else of the process may do anything for the first time: the
// sanitizers' runtime needs a pipe to check the type of an object it has not seen before, and
// takes one it cannot check for no object at all. So a first connection does every step of an
// exchange before, twice (the second answer shows the server done with the first, its write
// included), and stays open to the end rather than closing in the middle.
TEST_F(ServerTest, AcceptPausesWhileDescriptorsRunOut) {
  start();
  Client first(port);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(first.get("/hello").body(), "hello");
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit kept = limit;
  // The soft limit is capped, never raised, which keeps the number of fillers small; kept holds
  // the old values for restoring.
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> fillers;
  // Opens files until open() fails, at which point the process has no descriptor left.
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  ASSERT_FALSE(fillers.empty());
  close(fillers.back());  // room for the client's socket alone
  fillers.pop_back();

  // The kernel completes the connection from the listen queue, so the client can connect and send
  // though the server cannot accept yet.
  Client client(port);
  client.send("GET /hello HTTP/1.1\r\nHost: k\r\n\r\n");
  std::this_thread::sleep_for(300ms);
  for (int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &kept), 0);
  EXPECT_EQ(client.read()->body(), "hello");

  std::lock_guard lock(log_mutex);
  const auto failures = std::count_if(log_lines.begin(), log_lines.end(), [](const auto& line) {
    return line.starts_with("http: accept: ");
  });
  EXPECT_GE(failures, 1) << "the accept never ran out of descriptors";
  // Fewer than 50 failures in 300 ms means about 6 ms or more between attempts on average;
  // retrying at once would log far more.
  EXPECT_LT(failures, 50) << "the accept loop spun";
}

// Requests whose handlers defer their answers, held here until the test answers them.
class DeferredTest : public ServerTest {
 protected:
  // The same handler on both lanes. It returns without an answer and leaves the Deferred in
  // parked, together with the thread it ran on.
  DeferredTest() {
    for (const Lane lane : {Lane::io, Lane::worker})
      router.add("GET", lane == Lane::io ? "/later" : "/later-on-worker",
                 [this](Context& c) {
                   std::lock_guard lock(parked_mutex);
                   handler_thread = std::this_thread::get_id();
                   parked.push_back(c.defer());
                   parked_changed.notify_all();
                 },
                 {}, {lane, {}});
  }

  // The next request deferred.
  Deferred take_parked() {
    std::unique_lock lock(parked_mutex);
    if (!parked_changed.wait_for(lock, kGuard, [this] { return !parked.empty(); }))
      throw std::runtime_error("no request was deferred");
    // Copied before the erase, which would leave a reference to the element dangling.
    Deferred later = parked.front();
    parked.erase(parked.begin());
    return later;
  }

  std::mutex parked_mutex;
  std::condition_variable parked_changed;
  std::vector<Deferred> parked;
  std::thread::id handler_thread;
};

TEST_F(DeferredTest, AnswerFollowsFromWhereverItIsGiven) {
  start();
  enum class From { test_thread, loop, worker };
  for (const auto& [path, from] : {std::pair{"/later", From::test_thread},
                                   {"/later", From::loop},
                                   {"/later", From::worker},
                                   {"/later-on-worker", From::test_thread},
                                   {"/later-on-worker", From::loop}}) {
    SCOPED_TRACE(std::string(path) + " answered from " + std::to_string(static_cast<int>(from)));
    Client client(port);
    client.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: k\r\n\r\n");
    const Deferred later = take_parked();
    EXPECT_EQ(Client(port).get("/hello").body(), "hello") << "nothing waits for the answer";

    std::atomic<bool> on_handler_thread = false;
    const Handler finish = [&](Context& c) {
      on_handler_thread = std::this_thread::get_id() == handler_thread;
      c.text("answered " + c.path());
    };
    switch (from) {
      case From::test_thread:
        later.answer(finish);
        break;
      case From::loop:
        net::post(later.executor().asio, [later, finish] { later.answer(finish); });
        break;
      case From::worker:
        later.answer_on_worker(finish);
        break;
    }
    EXPECT_EQ(client.read()->body(), std::string("answered ") + path);
    if (std::string(path) == "/later") {  // its handler ran on the loop
      // An answer given from the test or on a worker must run elsewhere than on the loop.
      EXPECT_EQ(on_handler_thread, from == From::loop);
    }
    EXPECT_EQ(client.get("/hello").body(), "hello") << "the connection stays open";
  }
}

TEST_F(DeferredTest, AnswerGivenBeforeTheHandlerReturnsIsSent) {
  for (const Lane lane : {Lane::io, Lane::worker})
    router.add("GET", lane == Lane::io ? "/at-once" : "/at-once-on-worker",
               [](Context& c) {
                 // The worker may finish the answer before this handler has returned, or after;
                 // twenty rounds give both orders a chance.
                 c.defer().answer_on_worker([](Context& answer) { answer.text("at once"); });
               },
               {}, {lane, {}});
  start();
  Client client(port);
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(client.get("/at-once").body(), "at once");
    EXPECT_EQ(client.get("/at-once-on-worker").body(), "at once");
  }
}

TEST_F(DeferredTest, FailedOrForgottenAnswerClosesItsConnection) {
  start();
  Client failing(port), forgotten(port);
  failing.send("GET /later HTTP/1.1\r\nHost: k\r\n\r\n");
  // An exception in the answer is treated like one in a handler: the connection closes and one
  // line is logged.
  take_parked().answer([](Context&) { throw std::runtime_error("no answer"); });
  EXPECT_EQ(failing.read(), std::nullopt);
  EXPECT_EQ(logged(), std::vector<std::string>{"http: GET /later: no answer"});

  forgotten.send("GET /later HTTP/1.1\r\nHost: k\r\n\r\n");
  // The returned Deferred dies at the end of this statement, and the queue has already given up
  // its copy, so nobody can answer any more.
  take_parked();  // and dropped
  EXPECT_EQ(forgotten.read(), std::nullopt);
  EXPECT_EQ(Client(port).get("/hello").body(), "hello");
}

TEST_F(DeferredTest, ErrorAnswersGoThroughTheRoutersHandler) {
  // The router's handler sees the 404 already made: it replaces the text but passes the status on.
  router.on_error_answer([](Context& c) { c.text("sorry, " + c.path(), c.response().status); });
  start();
  Client client(port);
  client.send("GET /later HTTP/1.1\r\nHost: k\r\n\r\n");
  take_parked().answer([](Context& c) { c.reply(not_found()); });
  const auto reply = client.read();
  EXPECT_EQ(reply->result_int(), 404);
  EXPECT_EQ(reply->body(), "sorry, /later");
}

// Outside the server: the deferred answer is waited for, and a context with nowhere to send one
// cannot defer.
TEST(AnswerNow, WaitsForTheDeferredAnswer) {
  const Request request = make_request("GET", "/lookup", {}, {});
  const Handler later = [](Context& c) {
    const Deferred deferred = c.defer();
    // Work posted here runs although no Server exists, so answer_now() has to keep a loop and a
    // worker going until the answer arrives.
    net::post(deferred.executor().asio, [deferred] {
      deferred.answer_on_worker([](Context& answer) { answer.text("later " + answer.path()); });
    });
  };
  EXPECT_EQ(answer_now(later, request, {}, {}).body, "later /lookup");

  Router router;
  router.get("/lookup", later);
  EXPECT_EQ(handle_request(router, request, {}).body, "later /lookup");

  // Dropping the Deferred is reported as an error; waiting for its answer would never end.
  const Handler forgets = [](Context& c) { c.defer(); };
  EXPECT_THROW(answer_now(forgets, request, {}, {}), std::logic_error);
  Context plain(request, {}, {});
  EXPECT_THROW(plain.defer(), std::logic_error);
}

}  // namespace
}  // namespace zk::http
