// Receipt printing through the device service and the VAT-payer lookup through the operator API.
#include <gtest/gtest.h>

#include "core/globals.hpp"
#include "kiosk_server.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using fake::DeviceReply;
using fake::ErrorForm;

// Sends print and VAT name requests to the kiosk server and checks the answer together with what
// the fake peers received. A print body becomes a printOperation command for the current mode's
// device, while a name lookup becomes a command to the operator API. Both routes give this U001
// form for a body they cannot decode, and then contact neither peer.
const std::string kUnreadableBody = ErrorForm("U001", "Интернэт сүлжээ тасарсан байна.");

class ReceiptTest : public fake::KioskServerTest {};

TEST_F(ReceiptTest, PrintsThePictureAsOneImageLineNamedByTheReference) {
  struct Case {
    std::string body;
    std::string print_doc;
  };
  // The second body has no "db_ref_no": the document name becomes "", and the image line is still
  // sent although its data is empty.
  const std::vector<Case> cases = {
      {R"({"data":"89504E470D0A","db_ref_no":"20240101120000"})",
       R"({"doc_name":"20240101120000","lines":[{"line_type":"image","data":"89504E470D0A"}]})"},
      {R"({"data":""})", R"({"doc_name":"","lines":[{"line_type":"image","data":""}]})"},
  };
  kiosk_device.always(DeviceReply(true, {{"response_code", "000"}, {"response_msg", "printed"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto answer = post("/ajax/print-reciept", c.body);
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(answer.body,
              R"({"status":true,"response":{"response_code":"000","response_msg":"printed",)"
              R"("Exception":{}}})");
    // `back()` is the request of this round, since the fake keeps those of earlier rounds as well.
    EXPECT_EQ(
        kiosk_device.requests().back().body,
        R"({"service_name":"printOperation","service_params":{"print_doc":)" + c.print_doc + "}}");
  }
  EXPECT_TRUE(logged("DocName :\n\t***DocName: 20240101120000"));
}

TEST_F(ReceiptTest, PrintsInEveryModeAtThatModesDevice) {
  test::UseKioskMode("adkiosk");
  post("/ajax/print-reciept", R"({"data":"00","db_ref_no":"1"})");
  // In "adkiosk" mode the print goes to `device`, so the other fake must have seen nothing.
  EXPECT_TRUE(kiosk_device.requests().empty());
  ASSERT_EQ(device.requests().size(), 1u);
  EXPECT_EQ(fake::DeviceCommand(device.requests()[0]).ServiceName, "printOperation");
}

TEST_F(ReceiptTest, PrinterFailureAnswersTheErrorForm) {
  kiosk_device.always(fake::drop());
  EXPECT_EQ(post("/ajax/print-reciept", R"({"data":"00"})").body,
            ErrorForm("U008", "Halvora API Хүсэлт хүлээж аваагүй."));
}

TEST_F(ReceiptTest, UnreadableBodiesAnswerTheJsonErrorForm) {
  struct Case {
    const char* path;
    const char* body;
  };
  // Covers an empty body, cut-off JSON, an array in place of an object, and members of the wrong
  // type. These routes answer such bodies with status 200 and the error form.
  const std::vector<Case> cases = {
      {"/ajax/print-reciept", ""},         {"/ajax/print-reciept", "{"},
      {"/ajax/print-reciept", "[]"},       {"/ajax/print-reciept", R"({"data":12})"},
      {"/ajax/check-vatname", "not json"}, {"/ajax/check-vatname", R"({"vatregno":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    const auto answer = post(c.path, c.body);
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(answer.body, kUnreadableBody);
  }
  EXPECT_TRUE(kiosk_device.requests().empty());
  EXPECT_TRUE(operator_api.requests().empty());
}

TEST_F(ReceiptTest, VatNameLookupSendsExactlyTheCommandAndTheNumber) {
  const std::string reply =
      R"({"code":"000","result":{"found":true,"receiptFound":false,)"
      R"("vatPayerRegisterDate":"2019-05-01","cityPayer":true,"vatPayer":true,)"
      R"("lastReceiptDate":"2024-01-01","name":"Зерова ХХК"}})";
  operator_api.always(fake::json(200, reply));
  // The page's "cmd" and "id" are there to be ignored: the command sent is fixed and carries only
  // the number.
  const auto answer =
      post("/ajax/check-vatname", R"({"cmd":"other","vatregno":"5317878","id":"20240101120000"})");
  EXPECT_EQ(answer.code, 200);
  // Text equality holds because the reply already has every result member in the order the kiosk
  // writes them. A shorter result would come back filled in.
  EXPECT_EQ(answer.body, reply);
  ASSERT_EQ(operator_api.requests().size(), 1u);
  EXPECT_EQ(operator_api.requests()[0].body, R"({"cmd":"get-corp-vatname","vatregno":"5317878"})");
  EXPECT_EQ(operator_api.requests()[0].header("Authorization"), "Bearer test-token");
  EXPECT_TRUE(logged("***ajaxCheckVatNameView"));
}

TEST_F(ReceiptTest, VatNameAnswersAsTheOperatorDid) {
  struct Case {
    fake::Reply reply;
    std::string answer;
  };
  set_timeouts(200ms);
  // A reply without "result" stays without one, but a partial result is completed with false and
  // "". Status 500 gives U002 even though its body "{}" is valid JSON, a timeout gives U003, and a
  // 200 that is not JSON gives U004.
  const std::vector<Case> cases = {
      {fake::json(200, R"({"code":"404"})"), R"({"code":"404"})"},
      {fake::json(200, R"({"code":"000","result":{"found":false}})"),
       R"({"code":"000","result":{"found":false,"receiptFound":false,"vatPayerRegisterDate":"",)"
       R"("cityPayer":false,"vatPayer":false,"lastReceiptDate":"","name":""}})"},
      {fake::json(500, "{}"), ErrorForm("U002", "Zerova API Хүсэлт хүлээж аваагүй.")},
      {fake::stall(), ErrorForm("U003", "Zerova API Хариу өгөөгүй.")},
      {fake::json(200, "<html>"), ErrorForm("U004", "JSON decode error")},
  };
  for (const Case& c : cases) {
    operator_api.always(c.reply);
    EXPECT_EQ(post("/ajax/check-vatname", R"({"vatregno":"1"})").body, c.answer);
  }
}

}  // namespace
}  // namespace zk
