// The QR payment endpoints: always the second device-service address, the reply passed through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/db_ref.hpp"
#include "core/globals.hpp"
#include "kiosk_server.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using fake::DeviceCommand;
using fake::ErrorForm;

// Posts QR sale and inquiry requests to the kiosk server, then checks both the answer the page
// gets and the command the fake device service received. A test scripts the fake's reply first,
// posts, and reads the recorded requests back from the same fake. The fake for the second address
// is `device`, and `kiosk_device` has to stay unused whatever the mode.
class QrTest : public fake::KioskServerTest {};

TEST_F(QrTest, SaleGoesToTheSecondAddressInEveryModeWithAGeneratedReference) {
  device.always(fake::json(200, R"({"status":true,"response":{"db_ref_no":"R9","qr_data":"QR"}})"));
  for (const std::string tour : {"kiosk", "toursim", "adkiosk"}) {
    SCOPED_TRACE(tour);
    test::UseKioskMode(tour);
    // The reference is made while the post is handled, so its exact value is unknown. One taken
    // just before and one just after give the range it must fall in.
    const std::string earliest = NewDbRefNo();
    const auto answer =
        post("/ajax/pass_mpmsale", R"({"zer_phone":"99119911","zer_amount":"3000"})");
    const std::string latest = NewDbRefNo();
    EXPECT_EQ(answer.body, R"({"status":true,"response":{"db_ref_no":"R9","qr_data":"QR"}})");

    const ServiceRequestJSON sent = DeviceCommand(device.requests().back());
    const std::string reference = sent.ServiceParams.value("db_ref_no", "");
    EXPECT_TRUE(fake::IsReferenceBetween(reference, earliest, latest)) << reference;
    // The body is compared as text, so member order counts too. "zer_amount" becomes "amount", the
    // phone is not forwarded, and the missing "prg_name" is sent as "".
    EXPECT_EQ(device.requests().back().body,
              R"({"service_name":"passMpmSaleQr","service_params":{"db_ref_no":")" + reference +
                  R"(","amount":"3000","prg_name":""}})");
  }
  // Checked after the loop, so it covers all three modes, "kiosk" included.
  EXPECT_TRUE(kiosk_device.requests().empty());
  EXPECT_EQ(device.requests()[0].path(), "/kiosk/v1");
}

TEST_F(QrTest, InquirySendsThePaymentRequest) {
  device.always(fake::json(200, R"({"status":true,"response":{"response_code":"000"}})"));
  post("/ajax/pass_mpmsale", R"({"db_ref_no":"R9","zer_amount":"1","prg_name":"Lumivo"})");
  post("/ajax/pass_inquiry", R"({"db_ref_no":"R9","payment_request_id":"PR-1","qr_data":"QR"})");
  const auto sent = device.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"service_name":"passMpmSaleQr","service_params":{"db_ref_no":"R9",)"
                          R"("amount":"1","prg_name":"Lumivo"}})");
  EXPECT_EQ(sent[1].body, R"({"service_name":"passInquiry","service_params":{"db_ref_no":"R9",)"
                          R"("payment_request_id":"PR-1","qr_data":"QR"}})");
  EXPECT_TRUE(logged("***ajaxPassMpmInquiryView"));

  const std::string earliest = NewDbRefNo();
  post("/ajax/pass_inquiry", R"({"payment_request_id":"PR-2"})");
  const std::string latest = NewDbRefNo();
  const ServiceRequestJSON generated = DeviceCommand(device.requests().back());
  EXPECT_TRUE(
      fake::IsReferenceBetween(generated.ServiceParams.value("db_ref_no", ""), earliest, latest));
  // The fallback "?" tells an absent member from an empty one: the check passes only if "qr_data"
  // was sent as "".
  EXPECT_EQ(generated.ServiceParams.value("qr_data", "?"), "");
}

TEST_F(QrTest, RepliesReachThePageWithEveryMember) {
  const std::string reply =
      R"({"status":false,"response":{"response_code":"051","response_msg":"Declined",)"
      R"("extra":{"bank":"X","n":[1,2]},"Exception":{"ErrorCode":"E1"}},"msg":{"text":"no"}})";
  device.always(fake::json(200, reply));
  for (const char* path : {"/ajax/pass_mpmsale", "/ajax/pass_inquiry"}) {
    const auto answer = post(path, "{}");
    // Both sides are parsed first, so spacing and member order do not matter, while a lost or
    // changed member does.
    EXPECT_EQ(nlohmann::json::parse(answer.body), nlohmann::json::parse(reply))
        << "no U009 rewrite, nothing dropped";
  }
}

TEST_F(QrTest, FailuresAnswerU001) {
  // Set before the posts so that the stalled reply ends in a quick timeout.
  set_timeouts(200ms);
  for (const fake::Reply& reply : {fake::stall(), fake::drop(), fake::json(200, "<html>")}) {
    device.always(reply);
    for (const char* path : {"/ajax/pass_mpmsale", "/ajax/pass_inquiry"})
      EXPECT_EQ(post(path, "{}").body, ErrorForm("U001", "Интернэт сүлжээ тасарсан байна."))
          << path;
  }
}

TEST_F(QrTest, MalformedBodiesAreRefusedBeforeTheDevice) {
  for (const char* path : {"/ajax/pass_mpmsale", "/ajax/pass_inquiry"}) {
    // An empty body, text that is not JSON, and a number where the reference must be a string.
    for (const char* body : {"", "x", R"({"db_ref_no":5})"}) {
      const auto answer = post(path, body);
      EXPECT_EQ(answer.code, 400) << path << " " << body;
      EXPECT_FALSE(answer.body.empty());
    }
  }
  EXPECT_TRUE(device.requests().empty());
}

}  // namespace
}  // namespace zk
