// The card sale, QR sale, menu, plain GET clients and the SIM counter.
#include "peers/backend_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/globals.hpp"
#include "core/version_record.hpp"
#include "fake_peer.hpp"
#include "peer_fixture.hpp"
#include "settings/registry.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;

// Gives each device address its own peer, so a test can tell from the recorded requests which
// address a client chose. The peers are members and already listening when SetUp publishes their
// URLs.
class SaleClientTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    set_env("ZERKIOSK_DEVICE_KIOSK_URL", kiosk.url());
    set_env("ZERKIOSK_DEVICE_URL", other.url("/kiosk/v1"));
  }

  fake::FakePeer kiosk;
  fake::FakePeer other;
};

// The adjacent raw strings join into one JSON text with no whitespace between the pieces.
constexpr const char* kApproved =
    R"({"status":true,"response":{"db_ref_no":"20240101120000","trace_no":"000123",)"
    R"("response_code":"000","merchant_name":"Zerova","model":"P400","operation":"sale",)"
    R"("term_app_name":"pos","version":"1.2"}})";

// Sends one card sale per mode and checks three things: which peer received it, the exact body,
// and that each send was preceded by a one-second pause, so two sends leave {1s, 1s}.
TEST_F(SaleClientTest, CardSaleGoesToTheModesAddressAfterAPause) {
  kiosk.always(fake::json(200, kApproved));
  other.always(fake::json(200, kApproved));
  const Json params = {{"amount", "1500"}, {"db_ref_no", "20240101120000"}};

  test::UseKioskMode("kiosk");
  HlvSaleResponseJSON approved;
  ASSERT_FALSE(SendDoSaleTransaction("doSaleTransaction", params, approved));
  EXPECT_TRUE(approved.Status);
  EXPECT_EQ(approved.Response.TraceNo, "000123");
  EXPECT_EQ(approved.Response.ResponseCode, "000");

  // "adkiosk" is not the exact mode "kiosk", so this sale must reach the peer behind
  // ZERKIOSK_DEVICE_URL although both variables stay set.
  test::UseKioskMode("adkiosk");
  HlvSaleResponseJSON other_mode;
  ASSERT_FALSE(SendDoSaleTransaction("processTxn", params, other_mode));

  // One request on each side shows that neither sale was repeated or sent to both peers. These are
  // ASSERTs because the lines below index element 0.
  ASSERT_EQ(kiosk.requests().size(), 1u);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(kiosk.requests()[0].body, R"({"service_name":"doSaleTransaction","service_params":)"
                                      R"({"amount":"1500","db_ref_no":"20240101120000"}})");
  EXPECT_EQ(kiosk.requests()[0].header("Content-Type"), "application/json");
  EXPECT_EQ(other.requests()[0].target, "/kiosk/v1");
  EXPECT_EQ(other.requests()[0].body, R"({"service_name":"processTxn","service_params":)"
                                      R"({"amount":"1500","db_ref_no":"20240101120000"}})");
  EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds>{1s, 1s}));
}

// A decline is an answer, not a failure: no error is returned and the caller has to look at
// Status. Code 051 survives although an exception code is present, whereas
// SendRequestHlvServiceAPI replaces it with U009 in the same situation.
TEST_F(SaleClientTest, DeclinedSaleWithExceptionIsReturnedUnchanged) {
  kiosk.always(fake::json(
      200, R"({"status":false,"response":{"response_code":"051","response_msg":"declined",)"
           R"("merchant_name":"","model":"","operation":"","term_app_name":"","version":"",)"
           R"("Exception":{"ErrorCode":"9","ErrorMessage":"card"}}})"));
  HlvSaleResponseJSON reply;
  ASSERT_FALSE(SendDoSaleTransaction("doSaleTransaction", Json::object(), reply));
  EXPECT_FALSE(reply.Status);
  EXPECT_EQ(reply.Response.ResponseCode, "051");
  EXPECT_EQ(reply.Response.ResponseMsg, "declined");
  ASSERT_TRUE(reply.Response.Exception);
  EXPECT_EQ(reply.Response.Exception->ErrorCode, "9");
}

// The HTTP status only produces a log line; a body that decodes is still the result, so status 500
// with an approved sale counts as success.
TEST_F(SaleClientTest, ErrorStatusWithJsonIsStillTheResult) {
  kiosk.always(fake::json(500, kApproved));
  HlvSaleResponseJSON reply;
  EXPECT_FALSE(SendDoSaleTransaction("doSaleTransaction", Json::object(), reply));
  EXPECT_EQ(reply.Response.TraceNo, "000123");
  EXPECT_TRUE(logged("Backend Result ERR Http 500 Internal Server Error " + kiosk.url()));
}

// Covers a time-out, a dropped connection, an empty body and a body that is not JSON. Both sale
// clients report all four with the same type, code and message, so a caller cannot tell them apart
// except through the log.
TEST_F(SaleClientTest, EveryFailureIsProtocolU001) {
  // stall() holds its reply back for an hour, so the clients need a short limit for this test to
  // finish.
  set_timeouts(150ms);
  for (const fake::Reply& failing :
       {fake::stall(), fake::drop(), fake::json(200, ""), fake::json(200, "<html/>")}) {
    // Both peers get the failing reply because the card sale picks its address by mode while the
    // QR sale uses the second one.
    kiosk.always(failing);
    other.always(failing);
    HlvSaleResponseJSON sale;
    const MaybeError sale_error = SendDoSaleTransaction("doSaleTransaction", {}, sale);
    PassSaleResponseJSON qr;
    const MaybeError qr_error = SendPassMpmTransaction("passMpmSaleQr", {}, qr);
    for (const MaybeError& error : {sale_error, qr_error}) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->ErrType, "protocol");
      EXPECT_EQ(error->Code, "U001");
      EXPECT_EQ(error->Message, "Интернэт сүлжээ тасарсан байна.");
    }
  }
  EXPECT_TRUE(logged("Backend Send ERR "));
  EXPECT_TRUE(logged("Backend Resp: <html/>"));
  EXPECT_TRUE(logged("Decode Error : "));
}

TEST_F(SaleClientTest, RefusedAndUnusableAddressesAreU001) {
  for (const std::string& address : {fake::refused_url(), std::string("device:8000")}) {
    set_env("ZERKIOSK_DEVICE_KIOSK_URL", address);
    HlvSaleResponseJSON reply;
    const MaybeError error = SendDoSaleTransaction("doSaleTransaction", {}, reply);
    ASSERT_TRUE(error) << address;
    EXPECT_EQ(error->Code, "U001") << address;
  }
  EXPECT_TRUE(logged("Config ERR "));
}

// Mode "kiosk" would send a card sale to the first peer; the QR sale ignores the mode, so that
// peer must stay without requests and the other one gets both.
TEST_F(SaleClientTest, QrSaleAlwaysGoesToTheSecondAddress) {
  other.always(fake::json(200, R"({"status":true,"response":{"qr_data":"000201","id":7},)"
                               R"("msg":{"text":"pay"}})"));
  const Json params = {{"db_ref_no", "1"}, {"amount", "500"}, {"prg_name", "Zerova"}};
  for (const char* tour : {"kiosk", "toursim"}) {
    test::UseKioskMode(tour);
    PassSaleResponseJSON reply;
    ASSERT_FALSE(SendPassMpmTransaction("passMpmSaleQr", params, reply)) << tour;
    EXPECT_TRUE(reply.Status);
    // Response and Msg are read by key like plain JSON, not through named fields; at() throws if
    // the key is absent.
    EXPECT_EQ(reply.Response.at("qr_data"), "000201");
    EXPECT_EQ(reply.Msg.at("text"), "pay");
  }
  EXPECT_TRUE(kiosk.requests().empty());
  ASSERT_EQ(other.requests().size(), 2u);
  // The parameters were given as db_ref_no, amount, prg_name, which is not alphabetical, so
  // comparing the text also pins that their order is kept.
  EXPECT_EQ(other.requests()[0].body, R"({"service_name":"passMpmSaleQr","service_params":)"
                                      R"({"db_ref_no":"1","amount":"500","prg_name":"Zerova"}})");
  EXPECT_EQ(pauses().size(), 2u);
}

// Points the monitor address at one peer and fixes the kiosk ID, which the menu request must carry
// in its KIOSKID header.
class MenuClientTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    set_env("ZERKIOSK_MONITOR_URL", monitor.url());
    test::ChangeStartup([&](StartupSettings& s) { s.KioskID = "KIOSK-042"; });
  }

  fake::FakePeer monitor;
};

TEST_F(MenuClientTest, FetchSendsTheKioskIdAndAnEmptyStringBody) {
  monitor.always(fake::json(200, R"({"status_code":"200","ret":{"zerova_payment":true}})"));
  MenuReqJSON reply;
  ASSERT_FALSE(SendMenuKey(reply));
  EXPECT_EQ(reply.StatusCode, "200");
  // Starting from a default MenuJSON makes the comparison cover every compared flag: those the
  // reply leaves out must keep their defaults.
  MenuJSON expected;
  expected.ZerovaPayment = true;
  EXPECT_EQ(reply.Ret, expected);

  // requests() returns a temporary vector, so the element is copied rather than bound by
  // reference.
  const fake::ReceivedRequest sent = monitor.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/api/v1/get_menu_config/");
  // The body is two quote characters, a JSON empty string, and not a body of length zero.
  EXPECT_EQ(sent.body, "\"\"");
  EXPECT_EQ(sent.header("KIOSKID"), "KIOSK-042");
  EXPECT_TRUE(logged("Backend Resp MENU Success : "));
}

TEST_F(MenuClientTest, MonitorWithoutHostFailsBuildingTheRequest) {
  set_env("ZERKIOSK_MONITOR_URL", "");
  MenuReqJSON reply;
  const MaybeError error = SendMenuKey(reply);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrType, "protocol");
  EXPECT_EQ(error->Code, "U001");
  EXPECT_TRUE(logged("Config ERR "));
}

// Walks glMenuData through three replies: a decodable one replaces the whole record, an
// undecodable one leaves it alone, and one without "ret" resets it to defaults.
TEST_F(MenuClientTest, GetMenuFromMonitorReplacesAllFlagsOnlyOnSuccess) {
  MenuJSON before;
  before.KV90Charge = true;
  glMenuData.set(before);

  // The "500" here is a field of the body, not the HTTP status, and it does not stop the flags
  // from being taken over. KV90Charge, set beforehand, is missing from the reply and ends up
  // false, so the record is replaced and not merged.
  monitor.always(fake::json(200, R"({"status_code":"500","ret":{"zerova_charge":true,)"
                                 R"("tivexa_leasing_payment":true,"kv90_new_number":true}})"));
  GetMenuFromMonitor();
  MenuJSON fetched;
  fetched.ZerovaCharge = true;
  fetched.TivexaLeasingPayment = true;
  fetched.KV90NewNumber = true;
  EXPECT_EQ(glMenuData.get(), fetched);

  monitor.always(fake::json(200, "oops"));
  GetMenuFromMonitor();
  EXPECT_EQ(glMenuData.get(), fetched);

  // Without "ret" the reply still decodes, so every flag falls back to its default and the three
  // set earlier are lost.
  monitor.always(fake::json(200, R"({"status_code":"200"})"));
  GetMenuFromMonitor();
  EXPECT_EQ(glMenuData.get(), MenuJSON{});
}

TEST_F(MenuClientTest, EveryFailureIsProtocolU001) {
  set_timeouts(150ms);
  for (const fake::Reply& failing :
       {fake::stall(), fake::drop(), fake::json(200, ""), fake::json(404, "<html/>")}) {
    monitor.always(failing);
    MenuReqJSON reply;
    const MaybeError error = SendMenuKey(reply);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->ErrType, "protocol");
    EXPECT_EQ(error->Code, "U001");
  }
  EXPECT_TRUE(logged("**Backend Send ERR MENU : "));
  EXPECT_TRUE(logged("Backend Send ERR MENU Http 404 Not Found " + monitor.url()));
  EXPECT_TRUE(logged("Decode Error MENU JSON: "));
}

class GetBackendTest : public fake::PeerTest {
 protected:
  fake::FakePeer server;
};

// The address brings os=linux and the argument adds arch=amd64; both must arrive in one query
// string. Status 404 is logged, yet the body is decoded and no failure is returned.
TEST_F(GetBackendTest, MergesTheQueryAndDecodesWhateverTheStatus) {
  server.always(fake::json(404, R"({"version":"zervo.1.0.3.81","path":"http://u/z"})"));
  ZerovaKioskAppVersion version;
  ASSERT_FALSE(GetBackend(server.url("/version.json?os=linux"), {{"arch", "amd64"}}, version));
  EXPECT_EQ(version.Version, "zervo.1.0.3.81");
  EXPECT_EQ(version.BinaryPath, "http://u/z");
  const fake::ReceivedRequest sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/version.json?arch=amd64&os=linux");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_TRUE(logged("Backend Result ERR Http 404 Not Found"));
}

// GetBackend hands back the text of the failure itself, such as one containing "timed out", where
// the other clients in this file reduce it to U001.
TEST_F(GetBackendTest, ReturnsTheUnderlyingFailure) {
  set_timeouts(150ms);
  ZerovaKioskAppVersion version;
  server.always(fake::stall());
  const MaybeFailure timed_out = GetBackend(server.url("/v"), {}, version);
  ASSERT_TRUE(timed_out);
  EXPECT_NE(timed_out->find("timed out"), std::string::npos) << *timed_out;

  // An array is valid JSON but has the wrong shape for a version record, so decoding has to fail.
  server.always(fake::json(200, "[]"));
  const MaybeFailure wrong_shape = GetBackend(server.url("/v"), {}, version);
  ASSERT_TRUE(wrong_shape);
  EXPECT_TRUE(logged("Fail Decode Problem  "));

  EXPECT_TRUE(GetBackend("ftp://server/v"));
  EXPECT_TRUE(GetBackend(fake::refused_url()));
  EXPECT_FALSE(GetBackend(server.url("/v")));  // no destination: the body is not read
}

class SimCountTest : public fake::PeerTest {};

// Text that is not wholly an integer counts as 0 and is stored as -1: "12x" is not read as 12. A
// leading plus is accepted, and nothing stops at zero, so "-1" becomes "-2".
TEST_F(SimCountTest, LowersTheStoredCountByOne) {
  struct Case {
    std::optional<std::string> stored;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"12", "11"},  {"1", "0"},    {"0", "-1"}, {"-1", "-2"},         {"+5", "4"},
      {"abc", "-1"}, {"12x", "-1"}, {"", "-1"},  {std::nullopt, "-1"},
  };
  for (const Case& c : cases) {
    // Clears the result of the previous case; otherwise the missing-value case would find a stored
    // number.
    DeleteRegistry("kioskSettings", "kioskSim");
    if (c.stored) set_setting("kioskSim", *c.stored);
    SimCountNumber();
    EXPECT_EQ(setting("kioskSim"), c.expected) << c.stored.value_or("(missing)");
  }
  EXPECT_TRUE(logged("Info Simcount :\n\tSIMCOUNT: abc => 0"));
}

// Four threads lower the count five times each, so 40 must end at 20. If two threads read the same
// old value, one decrement would be lost and the result would be higher.
TEST_F(SimCountTest, SimultaneousDecrementsAllCount) {
  set_setting("kioskSim", "40");
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) SimCountNumber();
    });
  // The count may only be read once every thread has finished.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(setting("kioskSim"), "20");
}

}  // namespace
}  // namespace zk
