// The general device-service client and the sale confirmation.
#include "peers/device_client.hpp"

#include <gtest/gtest.h>

#include "fake_peer.hpp"
#include "peer_fixture.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;

// Runs one peer per device address, so the peer that recorded a request shows which address the
// mode selected.
class DeviceClientTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    set_env("ZERKIOSK_DEVICE_KIOSK_URL", kiosk.url());
    set_env("ZERKIOSK_DEVICE_URL", other.url("/kiosk/v1"));
  }

  fake::FakePeer kiosk;  // the device service of mode "kiosk"
  fake::FakePeer other;  // the device service of every other mode
};

// Only the exact text "kiosk" selects the first address. "Kiosk" differs in case alone and already
// goes to the other peer, which therefore sees four of the five requests.
TEST_F(DeviceClientTest, ModeChoosesTheAddressExactly) {
  struct Case {
    std::string tour;
    bool kiosk_address;
  };
  for (const Case& c : std::vector<Case>{{"kiosk", true},
                                         {"Kiosk", false},
                                         {"toursim", false},
                                         {"adkiosk", false},
                                         {"", false}}) {
    test::UseKioskMode(c.tour);
    ServiceResponseJSON reply;
    EXPECT_FALSE(SendRequestHlvServiceAPI("getRemoveCardBuffer", nullptr, reply)) << c.tour;
  }
  ASSERT_EQ(kiosk.requests().size(), 1u);
  ASSERT_EQ(other.requests().size(), 4u);
  const fake::ReceivedRequest sent = kiosk.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // A nullptr argument becomes a JSON null; the service_params key is still sent.
  EXPECT_EQ(sent.body, R"({"service_name":"getRemoveCardBuffer","service_params":null})");
  EXPECT_EQ(other.requests()[0].target, "/kiosk/v1");
}

// The text after the closing brace is deliberate: decoding takes the first JSON value and must not
// fail on what follows it.
TEST_F(DeviceClientTest, DecodesTheReply) {
  kiosk.always(fake::json(
      200, R"({"status":true,"response":{"buffer_str":"**","buffer_size":2,"response_code":"000"}})"
           " trailing"));
  ServiceResponseJSON reply;
  ASSERT_FALSE(SendRequestHlvServiceAPI("getPasswordBuffer", nullptr, reply));
  EXPECT_TRUE(reply.Status);
  EXPECT_EQ(reply.Response.BufferStr, "**");
  EXPECT_EQ(reply.Response.BufferSize, 2);
  EXPECT_EQ(reply.Response.ResponseCode, "000");
  EXPECT_TRUE(logged("Backend Resp Success : {\"status\":true"));
}

// Separates a network failure from an unusable reply: no answer in time is U007, a connection
// closed without an answer is U008, and an answer that is empty or not JSON is U001. The sale
// clients fold all of these into U001.
TEST_F(DeviceClientTest, FailuresMapToTheirCodes) {
  // Keeps the time-out case short, as stall() would otherwise hold its reply for an hour.
  set_timeouts(150ms);
  struct Case {
    const char* name;
    fake::Reply reply;
    const char* type;
    const char* code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"time-out", fake::stall(), "network", "U007", "Halvora API response Time out."},
      {"dropped", fake::drop(), "network", "U008", "Halvora API Хүсэлт хүлээж аваагүй."},
      {"empty body", fake::json(200, ""), "protocol", "U001", "Интернэт сүлжээ тасарсан байна."},
      {"garbage", fake::json(200, "<html>oops</html>"), "protocol", "U001",
       "Интернэт сүлжээ тасарсан байна."},
  };
  for (const Case& c : cases) {
    kiosk.always(c.reply);
    ServiceResponseJSON reply;
    const MaybeError error = SendRequestHlvServiceAPI("insertCard", {{"amount", "100"}}, reply);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->ErrType, c.type) << c.name;
    EXPECT_EQ(error->Code, c.code) << c.name;
    EXPECT_EQ(error->Message, c.message) << c.name;
  }
  EXPECT_TRUE(logged("Backend Resp: <html>oops</html>"));
  EXPECT_TRUE(logged("Decode Error : "));
}

// A connection that is never established gets the same code as one dropped after the request.
TEST_F(DeviceClientTest, RefusedConnectionIsU008) {
  set_env("ZERKIOSK_DEVICE_KIOSK_URL", fake::refused_url());
  ServiceResponseJSON reply;
  const MaybeError error = SendRequestHlvServiceAPI("insertPin", nullptr, reply);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrType, "network");
  EXPECT_EQ(error->Code, "U008");
}

TEST_F(DeviceClientTest, AddressThatCannotBeUsedIsU001) {
  set_env("ZERKIOSK_DEVICE_KIOSK_URL", "localhost:8000");
  ServiceResponseJSON reply;
  const MaybeError error = SendRequestHlvServiceAPI("insertPin", nullptr, reply);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrType, "protocol");
  EXPECT_EQ(error->Code, "U001");
  EXPECT_TRUE(logged("Config ERR "));
}

// The status is logged together with the address, but the decoded body decides: no error comes
// back and code 051 is left for the caller to judge.
TEST_F(DeviceClientTest, ErrorStatusWithJsonIsStillTheResult) {
  kiosk.always(fake::json(500, R"({"status":false,"response":{"response_code":"051"}})"));
  ServiceResponseJSON reply;
  EXPECT_FALSE(SendRequestHlvServiceAPI("insertCard", nullptr, reply));
  EXPECT_EQ(reply.Response.ResponseCode, "051");
  EXPECT_TRUE(logged("Backend Result ERR Http 500 Internal Server Error " + kiosk.url()));
}

// The rewrite to U009 needs both a false status and an exception code. With either one absent, the
// code and message stay as the device sent them.
TEST_F(DeviceClientTest, DeviceExceptionBecomesU009) {
  struct Case {
    const char* body;
    const char* code;
    const char* message;
  };
  const std::vector<Case> cases = {
      // status false with an exception code: our own code and message replace the device's.
      {R"({"status":false,"response":{"response_code":"E1","response_msg":"jam",
           "Exception":{"ErrorCode":"77","ErrorMessage":"printer jam"}}})",
       "U009", "АЛДАА."},
      // no exception code: as decoded
      {R"({"status":false,"response":{"response_code":"051","response_msg":"declined",
           "Exception":{"ErrorMessage":"no code"}}})",
       "051", "declined"},
      // the command succeeded: an exception is left alone
      {R"({"status":true,"response":{"response_code":"000","response_msg":"ok",
           "Exception":{"ErrorCode":"1"}}})",
       "000", "ok"},
  };
  for (const Case& c : cases) {
    kiosk.always(fake::json(200, c.body));
    ServiceResponseJSON reply;
    // No error is returned even when the device reported an exception; the caller learns of it
    // from ResponseCode alone.
    EXPECT_FALSE(SendRequestHlvServiceAPI("printOperation", nullptr, reply));
    EXPECT_EQ(reply.Response.ResponseCode, c.code);
    EXPECT_EQ(reply.Response.ResponseMsg, c.message);
  }
  // The device's own message and code survive only in the log, since the reply now holds U009.
  EXPECT_TRUE(logged("Error HLV Service Resp error : printer jam (77)"));
}

// Each mode sends two confirmations to its own peer. The third argument travels as ddtd, is_vatps
// is the text "false" and not a boolean, and prg_name appears only in the second body, where the
// last argument is "Lumivo".
TEST_F(DeviceClientTest, SaleConfirmationSendsItsParametersInEveryMode) {
  for (const char* tour : {"kiosk", "toursim"}) {
    test::UseKioskMode(tour);
    SendHlvSaleConfirm("20240101120000", "T42", "BILL-1", "");
    SendHlvSaleConfirm("20240101120000", "T42", "Zerova Dealer charge", "Lumivo");
  }
  // Iterates over pointers because a FakePeer owns threads and mutexes and cannot be copied into
  // the list.
  for (const fake::FakePeer* peer : {&kiosk, &other}) {
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(
        requests[0].body,
        R"({"service_name":"confirmSaleCompleted","service_params":{"db_ref_no":"20240101120000",)"
        R"("trace_no":"T42","ddtd":"BILL-1","is_vatps":"false"}})");
    EXPECT_EQ(
        requests[1].body,
        R"({"service_name":"confirmSaleCompleted","service_params":{"db_ref_no":"20240101120000",)"
        R"("trace_no":"T42","ddtd":"Zerova Dealer charge","is_vatps":"false","prg_name":"Lumivo"}})");
  }
}

// The call gives its caller no error to check, so the log line with type and code is the only
// trace of a confirmation that did not arrive.
TEST_F(DeviceClientTest, SaleConfirmationOnlyLogsAFailure) {
  set_env("ZERKIOSK_DEVICE_KIOSK_URL", fake::refused_url());
  SendHlvSaleConfirm("1", "2", "3", "");
  EXPECT_TRUE(logged("Sale Confirm resp: network U008"));
}

}  // namespace
}  // namespace zk
