// What one kind of request may take from the others: requests held by a slow peer leave workers
// for the rest, files need no worker at all, and each route reads only the body it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "core/png_image.hpp"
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

  for (const char* path : {"/css/kiosk.css", "/static/js/kiosk.js", "/static/css/kiosk.css"})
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

// A signature as the contract page's pad draws it, dense and over the whole kiosk screen
// (1080x1920): many long strokes, black on white, with anti-aliased edges.
std::string DenseSignaturePng() {
  constexpr int kWidth = 1080;
  constexpr int kHeight = 1920;
  Image image{kWidth, kHeight, 4, std::vector<std::uint8_t>(kWidth * kHeight * 4, 255)};
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> turn(-0.35, 0.35);
  const auto ink = [&](double x, double y, double radius) {
    for (int py = static_cast<int>(y - radius - 1); py <= static_cast<int>(y + radius + 1); ++py) {
      for (int px = static_cast<int>(x - radius - 1); px <= static_cast<int>(x + radius + 1);
           ++px) {
        if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
        const double cover = std::clamp(radius + 0.5 - std::hypot(px - x, py - y), 0.0, 1.0);
        std::uint8_t* pixel = &image.samples[(py * kWidth + px) * 4];
        const auto shade = static_cast<std::uint8_t>(255 * (1 - cover));
        for (int i = 0; i < 3; ++i) pixel[i] = std::min(pixel[i], shade);
      }
    }
  };
  for (int stroke = 0; stroke < 60; ++stroke) {
    double x = random() % kWidth;
    double y = random() % kHeight;
    double heading = random() % 628 / 100.0;
    for (int step = 0; step < 700; ++step) {
      heading += turn(random);
      x = std::clamp(x + 3 * std::cos(heading), 0.0, kWidth - 1.0);
      y = std::clamp(y + 3 * std::sin(heading), 0.0, kHeight - 1.0);
      ink(x, y, 1.0 + (step % 40) / 20.0);
    }
  }
  return EncodePng(image);
}

// What the page's form post carries: the drawing as a data URL, percent-encoded.
std::string FormEncoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TEST_F(LimitsTest, TheNewNumbersFormCarriesADenseSignatureToEveryPage) {
  operator_api.always(fake::json(200, R"({"code":"000","msg":"","amount":"0"})"));
  kiosk_device.always(fake::DeviceReply(false, {{"response_code", "51"}}));
  const std::string signature = "data:image/png;base64," + Base64Encode(DenseSignaturePng());
  const std::string form =
      "Msisdn=85110028&DbRefNo=20240501120000&ProdCd=P1&SignatureData=" + FormEncoded(signature);
  ASSERT_GT(form.size(), 4 * 64 * 1024u) << "a dense signature";

  // Every page takes the signed form; the signature page and the payment page, which the signed
  // form goes back and forth between, carry the signature on.
  const struct {
    const char* path;
    bool carries;
  } pages[] = {
      {"/zerova/new-number", false},
      {"/zerova/new-number-promo", false},
      {"/zerova/new-number/package", false},
      {"/zerova/new-number/cards", false},
      {"/zerova/new-number/contract/personal", false},
      {"/zerova/new-number/contract/other", false},
      {"/zerova/new-number/contract/privacy", true},
      {"/zerova/new-number/transaction", true},
  };
  for (const auto& page : pages) {
    const auto answer = post_form(page.path, form);
    EXPECT_EQ(answer.code, 200) << page.path;
    EXPECT_EQ(answer.body.find(signature.substr(0, 4096)) != std::string::npos, page.carries)
        << page.path << ": the page carries the signature on";
  }
  const Json creation = {{"msisdn", "85110028"}, {"id", "20240501120000"},
                         {"numberfee", "20000"}, {"signature_data", signature},
                         {"cardTypes", "C10"},   {"vattype", "P"}};
  for (const char* path : {"/zerova/ajax/create_new_number", "/zerova/ajax/pass-create-number"})
    EXPECT_EQ(post(path, creation.dump()).code, 200) << path;
}

// A device service that holds every command but those it answers at once.
fake::Reply HoldAllBut(Gate& gate, const fake::ReceivedRequest& request) {
  static const std::set<std::string> kAtOnce = {"getPasswordBuffer", "getRemoveCardBuffer",
                                                "cancelOperation"};
  if (!kAtOnce.contains(fake::DeviceCommand(request).ServiceName)) gate.wait();
  return fake::DeviceReply(true, {{"response_code", "000"}, {"buffer_str", "12"}});
}

// However many device calls wait, a running payment's polls and its cancel are answered.
TEST_F(LimitsTest, PaymentPollsDoNotWaitBehindHeldDeviceCalls) {
  kiosk_device.handle_concurrently(
      [gate = gate](const fake::ReceivedRequest& request) { return HoldAllBut(*gate, request); });
  post_held("/ajax/insert-card", R"({"db_ref_no":"20240101120000"})");
  // Each took a cancel and an insertCard; the rest wait for the held lane's workers.
  ASSERT_TRUE(arrived(kiosk_device, 2 * kWorkers));

  for (const char* path : {"/ajax/password-buffer", "/ajax/insert-card-buffer",
                           "/ajax/cancel-operation", "/ajax/password-buffer"}) {
    SCOPED_TRACE(path);
    const auto reply = post(path, R"({"db_ref_no":"20240101120000"})");
    EXPECT_EQ(reply.code, 200);
    EXPECT_EQ(Json::parse(reply.body).value("status", false), true) << reply.body;
  }
  EXPECT_EQ(kiosk_device.requests().size(), 2 * kWorkers + 4) << "the held calls still wait";
}

// One printer: a drawing waits for its turn, its body not yet read, while the device's other
// calls go on.
TEST_F(LimitsTest, ReceiptsAreReadAndPrintedOneAtATime) {
  kiosk_device.handle_concurrently(
      [gate = gate](const fake::ReceivedRequest& request) { return HoldAllBut(*gate, request); });
  const std::string drawing =
      R"({"data":")" + std::string(64 * 1024, 'A') + R"(","db_ref_no":"1"})";
  post_held("/ajax/print-reciept", drawing);
  ASSERT_TRUE(arrived(kiosk_device, 1));
  EXPECT_EQ(post("/ajax/password-buffer").code, 200) << "the device's other calls go on";
  std::this_thread::sleep_for(100ms);  // time for a second drawing to arrive, were it let through
  EXPECT_EQ(kiosk_device.requests().size(), 2u);

  gate->open();
  for (auto& request : held) EXPECT_EQ(request.get().code, 200);
  EXPECT_EQ(kiosk_device.requests().size(), kHeld + 1u);
}

// A fingerprint scan in Base64: a grey PNG of that size.
std::string Scan(int width, int height) {
  const Image image{width, height, 1,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 128)};
  return Base64Encode(EncodePng(image));
}

std::string OwnerCheck(const std::string& scan) {
  return Json{{"msisdn", "85110028"}, {"fingerprint", scan}, {"regno", "УБ90010112"}, {"id", "1"}}
      .dump();
}

// A small file of many pixels is no fingerprint scan: refused before it is read into memory.
TEST_F(LimitsTest, OwnerCheckRefusesAPictureLargerThanAScan) {
  operator_api.always(fake::json(200, R"({"code":"000","msg":"","id":"1"})"));
  const std::string huge = Scan(2000, 2000);
  ASSERT_LT(huge.size(), 64u * 1024) << "a small body";
  const Json refused = Json::parse(post("/zerova/ajax/check-msisdn-user", OwnerCheck(huge)).body);
  EXPECT_EQ(refused["response"]["response_code"], "U001") << refused;
  EXPECT_TRUE(operator_api.requests().empty());

  EXPECT_EQ(Json::parse(post("/zerova/ajax/check-msisdn-user", OwnerCheck(Scan(1600, 1500))).body)
                .value("code", ""),
            "000")
      << "a four-finger slap is read";
}

// Reading and scaling a scan takes memory: two at a time, however many are sent.
TEST_F(LimitsTest, OwnerChecksTakeTurns) {
  hold(operator_api);
  for (int i = 0; i < 6; ++i)
    held.push_back(std::async(std::launch::async, [this] {
      return post("/zerova/ajax/check-msisdn-user", OwnerCheck(Scan(300, 400)));
    }));
  ASSERT_TRUE(arrived(operator_api, 2));
  std::this_thread::sleep_for(100ms);  // time for a third to arrive, were it let through
  EXPECT_EQ(operator_api.requests().size(), 2u);
  gate->open();
}

// A peer's answer longer than any it sends fails the exchange instead of filling the memory.
TEST_F(LimitsTest, PeerAnswersAreBounded) {
  const Json padded = {{"status", true},
                       {"response", {{"response_code", "000"}, {"buffer_str", "1"}}},
                       {"pad", std::string(2 * 1024 * 1024, 'x')}};
  kiosk_device.always(fake::json(200, padded.dump()));
  const Json answer = Json::parse(post("/ajax/password-buffer").body);
  EXPECT_EQ(answer.value("status", true), false) << answer.dump().substr(0, 200);
  EXPECT_EQ(answer["response"].value("response_code", ""), "U008") << "a failed exchange";
}

}  // namespace
}  // namespace zk
