// What one kind of request may take from the others: requests held by a slow peer leave workers
// for the rest, files need no worker at all, and each route reads only the body it needs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiosk_server.hpp"
#include "template/assets.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;

// Upper bound for any wait, so a starved server fails a test instead of hanging it.
constexpr auto kGuard = 30s;
constexpr std::size_t kWorkers = 4;
// Several times the workers of either pool.
constexpr int kHeld = 16;

// Holds the peer's answers until opened. Shared with the peer's handler, which may still run
// while the fixture goes away.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    const std::lock_guard lock(mu_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;
};

class LimitsTest : public fake::KioskServerTest {
 protected:
  http::ServerOptions server_options() const override {
    http::ServerOptions options = KioskServerTest::server_options();
    options.max_workers = kWorkers;
    options.max_held_workers = kWorkers;
    return options;
  }

  void TearDown() override {
    gate->open();
    for (auto& request : held)
      if (request.valid()) request.wait();
    KioskServerTest::TearDown();
  }

  // The peer answers nothing until the gate opens, at the latest when the test ends.
  void hold(fake::FakePeer& peer) {
    peer.handle([gate = gate](const fake::ReceivedRequest&) {
      gate->wait();
      return fake::DeviceReply(true, {{"response_code", "000"}});
    });
  }

  // Posts kHeld requests to path, each in the background.
  void post_held(const std::string& path, const std::string& body) {
    for (int i = 0; i < kHeld; ++i)
      held.push_back(
          std::async(std::launch::async, [this, path, body] { return post(path, body); }));
  }

  // Whether the peer received n requests within the guard time.
  static bool arrived(const fake::FakePeer& peer, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    for (; peer.requests().size() < n; std::this_thread::sleep_for(1ms))
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  }

  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::vector<std::future<http::ClientResponse>> held;
};

TEST_F(LimitsTest, RequestsHeldByTheDeviceLeaveWorkersForTheRest) {
  hold(kiosk_device);
  post_held("/ajax/insert-card", R"({"db_ref_no":"20240101120000"})");
  ASSERT_TRUE(arrived(kiosk_device, kWorkers)) << "the device routes' workers are all waiting";

  const auto css = get("/css/kiosk.css");
  EXPECT_EQ(css.code, 200);
  EXPECT_EQ(css.body, Asset("assets/css/kiosk.css").value());
  EXPECT_EQ(post("/ajax/get-locale").body, R"({"locale":"en-US"})");
  EXPECT_EQ(get("/").code, 200);
  EXPECT_EQ(kiosk_device.requests().size(), kWorkers) << "the rest wait for the device's workers";

  gate->open();
  for (auto& request : held) EXPECT_EQ(request.get().code, 200);
  EXPECT_EQ(kiosk_device.requests().size(), 2u * kHeld) << "a cancel and an insertCard each";
}

TEST_F(LimitsTest, FilesNeedNoWorker) {
  hold(operator_api);
  post_held("/zerova/ajax/get_otp_info", R"({"msisdn":"88110001"})");
  ASSERT_TRUE(arrived(operator_api, kWorkers)) << "every worker is waiting";

  for (const char* path : {"/css/kiosk.css", "/static/js/kiosk.js", "/img"})
    EXPECT_EQ(get(path).code, 200) << path;
}

// A lookup waits for the operator without a thread: many more of them than there are workers
// reach the operator at once, the workers stay free, and each gets its own reply.
TEST_F(LimitsTest, LookupsWaitingOnTheOperatorNeedNoWorker) {
  operator_api.handle([gate = gate](const fake::ReceivedRequest& request) {
    gate->wait();
    const Json command = Json::parse(request.body);
    return fake::json(200, Json{{"code", "000"}, {"msg", command.value("prodno", "")}}.dump());
  });
  for (int i = 0; i < kHeld; ++i)
    held.push_back(std::async(std::launch::async, [this, i] {
      return post("/zerova/ajax/info", Json{{"prodno", std::to_string(88110000 + i)}}.dump());
    }));
  ASSERT_TRUE(arrived(operator_api, kHeld)) << "lookups wait for workers";
  EXPECT_EQ(post("/ajax/get-locale").body, R"({"locale":"en-US"})");

  gate->open();
  for (int i = 0; i < kHeld; ++i) {
    const auto reply = held[i].get();
    EXPECT_EQ(reply.code, 200);
    EXPECT_EQ(Json::parse(reply.body).value("msg", ""), std::to_string(88110000 + i));
  }
}

TEST_F(LimitsTest, EachRouteReadsTheBodyItNeeds) {
  kiosk_device.always(fake::DeviceReply(true, {{"response_code", "000"}}));
  const auto print = [this](std::size_t hex_digits) {
    return post("/ajax/print-reciept", R"({"data":")" + std::string(hex_digits, 'A') + R"("})");
  };
  // A receipt drawing of a megabyte is printed; the page's other requests are a few KiB.
  EXPECT_EQ(print(2 * 1024 * 1024).code, 200);
  ASSERT_EQ(kiosk_device.requests().size(), 1u);

  const std::string padded = R"({"db_ref_no":"1","pad":")" + std::string(100 * 1024, 'x') + R"("})";
  const std::pair<std::string, std::string> too_large[] = {
      {"/ajax/print-reciept", R"({"data":")" + std::string(8 * 1024 * 1024, 'A') + R"("})"},
      {"/ajax/insert-card", padded},
      {"/ajax/set-locale", padded},
      {"/zerova/ajax/info", padded},
  };
  for (const auto& [path, body] : too_large) {
    const auto answer = post(path, body);
    EXPECT_EQ(answer.code, 413) << path;
    EXPECT_EQ(answer.body, "Payload Too Large") << path;
  }
  EXPECT_EQ(kiosk_device.requests().size(), 1u);
  EXPECT_TRUE(operator_api.requests().empty());
  EXPECT_EQ(post("/ajax/get-locale").body, R"({"locale":"en-US"})") << "set-locale had no effect";
}

}  // namespace
}  // namespace zk
