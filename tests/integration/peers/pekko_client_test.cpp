// The wallet (Pekko) payment request and status clients.
#include "peers/pekko_client.hpp"

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/globals.hpp"
#include "fake_peer.hpp"
#include "peer_fixture.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;

// Runs the wallet clients against a fake peer whose address they get from the environment. Every
// credential has a different value, so a header filled from the wrong setting makes a test fail.
// The peer is a member, so each test starts with an empty request list and requests().at(0) is its
// own first request.
class PekkoClientTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    // Must come first: it creates the registry file that set_setting writes to, and it clears
    // APIToken, which would otherwise wipe the value set below.
    PeerTest::SetUp();
    set_env("ZERKIOSK_PEKKO_URL", pekko.url());
    test::ChangeStartup([&](StartupSettings& s) { s.APIToken = "api-token"; });
    set_setting("PekkoAPIKey", "api-key");
    set_setting("PekkoStatusUser", "status-user");
    set_setting("PekkoStatusPassword", "status-pass");
    set_setting("PekkoStatusAPIKey", "status-key");
  }

  fake::FakePeer pekko;
};

constexpr std::string_view kRequest = R"({"orderId":"00001","amount":1500})";

TEST_F(PekkoClientTest, PaymentRequestCarriesTokenAndKey) {
  pekko.always(fake::json(200, R"({"statusCode":200,"message":"ok","data":{"requestId":"R1"}})"));
  GetPekkoResponse reply;
  ASSERT_FALSE(SendRequestPEKKOAPI(kRequest, reply));
  EXPECT_EQ(reply.StatusCode, 200);
  EXPECT_EQ(reply.Data.at("requestId"), "R1");

  const fake::ReceivedRequest sent = pekko.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/jump/v1/spose/payment/request");
  EXPECT_EQ(sent.body, kRequest);
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Authorization"), "Basic api-token");
  EXPECT_EQ(sent.header("api_key"), "api-key");
}

TEST_F(PekkoClientTest, PaymentRequestKeyIsReadForEveryRequest) {
  // No reply is set here, so the test relies on the fake's default answer being one the client
  // accepts.
  GetPekkoResponse reply;
  ASSERT_FALSE(SendRequestPEKKOAPI(kRequest, reply));
  set_setting("PekkoAPIKey", "new-key");
  ASSERT_FALSE(SendRequestPEKKOAPI(kRequest, reply));
  EXPECT_EQ(pekko.requests().at(1).header("api_key"), "new-key");
}

TEST_F(PekkoClientTest, PaymentRequestFailuresMapToTheirCodes) {
  // The stalled case has to run into the time-out, so 150 ms replaces the fixture's ten seconds.
  set_timeouts(150ms);
  struct Case {
    const char* name;
    fake::Reply reply;
    const char* type;
    const char* code;
  };
  // Only the time-out gets U003. A dropped connection and an error status share U002, even when
  // the body is valid JSON, while a 200 whose body does not decode is a json error.
  const std::vector<Case> cases = {
      {"time-out", fake::stall(), "network", "U003"},
      {"dropped", fake::drop(), "network", "U002"},
      {"status 401", fake::json(401, R"({"statusCode":401})"), "network", "U002"},
      {"status 500", fake::json(500, R"({"statusCode":500})"), "network", "U002"},
      {"garbage", fake::json(200, "<html/>"), "json", "U004"},
      {"empty", fake::json(200, ""), "json", "U004"},
  };
  for (const Case& c : cases) {
    pekko.always(c.reply);
    // The peer keeps its requests across the cases, so each case counts from where the last one
    // ended: the third starts at 2 and must end at 3.
    const std::size_t before = pekko.requests().size();
    GetPekkoResponse reply;
    const MaybeError error = SendRequestPEKKOAPI(kRequest, reply);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->ErrType, c.type) << c.name;
    EXPECT_EQ(error->Code, c.code) << c.name;
    EXPECT_EQ(pekko.requests().size(), before + 1) << c.name << ": one request, no retry";
  }
  // The log adds up over the loop: the first line belongs to the 401 case, the second to a body
  // that did not decode.
  EXPECT_TRUE(logged("Backend Result ERR Http 401 Unauthorized"));
  EXPECT_TRUE(logged("Decode Error : "));
}

TEST_F(PekkoClientTest, PaymentRequestToARefusedAddressIsU002) {
  set_env("ZERKIOSK_PEKKO_URL", fake::refused_url());
  GetPekkoResponse reply;
  const MaybeError error = SendRequestPEKKOAPI(kRequest, reply);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, "U002");
}

TEST_F(PekkoClientTest, UnusableAddressFailsBuildingTheRequest) {
  // Without a scheme no request can be built. Both clients then report U001, but the payment
  // request calls it a runtime error and the status query a json error.
  set_env("ZERKIOSK_PEKKO_URL", "pekko-host");
  GetPekkoResponse reply;
  const MaybeError payment = SendRequestPEKKOAPI(kRequest, reply);
  ASSERT_TRUE(payment);
  EXPECT_EQ(payment->ErrType, "runtime");
  EXPECT_EQ(payment->Code, "U001");
  const MaybeError status = GetRequestPEKKOBackend({{"requestId", "R1"}}, reply);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ErrType, "json");
  EXPECT_EQ(status->Code, "U001");
  EXPECT_TRUE(logged("Error Config ERR "));
}

TEST_F(PekkoClientTest, StatusQueryCarriesTheStatusCredentials) {
  pekko.always(fake::json(200, R"({"statusCode":200,"data":{"status":"COMPLETED"}})"));
  GetPekkoResponse reply;
  // The space in the id shows that query values are escaped: "R 1" must arrive as R%201.
  ASSERT_FALSE(GetRequestPEKKOBackend({{"requestId", "R 1"}}, reply));
  EXPECT_EQ(reply.Data.at("status"), "COMPLETED");

  const fake::ReceivedRequest sent = pekko.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/jump/v1/spose/payment/status?requestId=R%201");
  EXPECT_TRUE(sent.body.empty());
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // The status query encodes user and password itself, whereas the payment request sends APIToken
  // unchanged after "Basic ".
  EXPECT_EQ(sent.header("Authorization"), "Basic " + Base64Encode("status-user:status-pass"));
  EXPECT_EQ(sent.header("api_key"), "status-key");
}

TEST_F(PekkoClientTest, StatusWithErrorCodeAndJsonIsReturned) {
  // The two codes differ on purpose: StatusCode must be the 404 of the body, not the 500 of the
  // HTTP reply. The same HTTP status makes a payment request fail with U002.
  pekko.always(fake::json(500, R"({"statusCode":404,"message":"unknown request"})"));
  GetPekkoResponse reply;
  ASSERT_FALSE(GetRequestPEKKOBackend({{"requestId", "R1"}}, reply));
  EXPECT_EQ(reply.StatusCode, 404);
  EXPECT_EQ(reply.Message, "unknown request");
  EXPECT_TRUE(logged("Backend Result ERR Http 500 Internal Server Error"));
}

TEST_F(PekkoClientTest, StatusFailuresAreU004) {
  set_timeouts(150ms);
  // Unlike the payment request, the status query does not tell a time-out from a dropped
  // connection or a bad body.
  for (const fake::Reply& failing : {fake::stall(), fake::drop(), fake::json(200, "nope")}) {
    pekko.always(failing);
    GetPekkoResponse reply;
    const MaybeError error = GetRequestPEKKOBackend({{"requestId", "R1"}}, reply);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->ErrType, "json");
    EXPECT_EQ(error->Code, "U004");
  }
  EXPECT_TRUE(logged("Backend Send ERR "));
  // The body follows the path directly, so the logged address must not include the query string.
  EXPECT_TRUE(
      logged("Fail Backend Result " + pekko.url("/jump/v1/spose/payment/status") + " nope"));
  EXPECT_TRUE(logged("Fail Decode Problem  "));
}

TEST_F(PekkoClientTest, StatusWithoutReplyRecordDecodesNothing) {
  pekko.always(fake::json(200, "not json"));
  // With a reply record this body would give U004; without one it is not decoded and the call
  // succeeds. The empty parameter list must also leave no "?" in the target.
  EXPECT_FALSE(GetRequestPEKKOBackend({}));
  EXPECT_EQ(pekko.requests().at(0).target, "/jump/v1/spose/payment/status");
}

}  // namespace
}  // namespace zk
