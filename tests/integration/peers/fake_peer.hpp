// A scriptable HTTP/1.1 peer on 127.0.0.1 for the client tests: each request is recorded and
// answered by a handler (status, reason phrase, body, delay, or a close without an answer).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zk::fake {

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (names ignore case); "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  std::string path() const { return target.substr(0, target.find('?')); }
};

struct Reply {
  int status = 200;
  std::string reason = "OK";  // empty: a status line without a reason phrase
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};       // before answering; cut short when the peer stops
  std::chrono::milliseconds body_delay{0};  // when set, the header goes alone, the body after it
  bool close = false;                       // drop the connection instead of answering
};

// A JSON reply with the standard reason phrase of common codes.
Reply json(int status, std::string body);
// A reply that never comes within any client time-out of the tests.
Reply stall();
// The connection is dropped without an answer.
Reply drop();

class FakePeer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  FakePeer();
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  // Takes no more connections and waits for the requests under way: the handler is not called
  // again, so a test may end what it captures. The destructor stops a peer not stopped before.
  void stop();

  // "http://127.0.0.1:<port>" followed by path.
  std::string url(std::string_view path = "") const;

  // Every request gets this reply.
  void always(Reply reply);
  // The replies in turn; the last one answers every further request.
  void script(std::vector<Reply> replies);
  // Handlers run one at a time, so they may keep state; they must not call the peer.
  void handle(Handler handler);
  // A handler without state of its own that may block (on a gate): it runs on every request at
  // once, so that a request it holds holds back no other.
  void handle_concurrently(Handler handler);

  std::vector<ReceivedRequest> requests() const;
  // Connections accepted so far.
  int connections() const;

 private:
  void accept_loop();
  void serve(int fd);
  Reply answer(const ReceivedRequest& request);
  bool wait_or_stop(std::chrono::milliseconds delay);
  bool send_reply(int fd, const Reply& reply);

  int port_ = 0;  // set by the listening socket's initialiser, so declared first
  int listen_fd_ = -1;
  mutable std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopping_ = false;
  std::mutex handler_mu_;
  Handler handler_;
  bool concurrent_ = false;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  int connections_ = 0;
  std::thread acceptor_;
};

// An address where nothing listens: connecting is refused.
std::string refused_url();

}  // namespace zk::fake
