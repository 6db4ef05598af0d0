// The payment order, through the bill payment endpoints: card sale, journal, operator "pay" with
// the sale attached, receipt data, and the confirmation only after the operator's "000".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/startup.hpp"
#include "zerova/bill_payment_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using fake::kApprovedSale;
using fake::ShownSale;
using fake::Value;

// The reference must come back unchanged in the device commands, the operator command and the
// journal, where the tests compare it literally.
constexpr const char* kReference = "20240501120000";

// The card bill payment the page posts after a good PIN.
std::string CardPayment(const std::string& company = "Zerova", const std::string& prg_name = "",
                        const std::string& reference = kReference) {
  // The amount is text, as the views expect it. UnreadableBodyIsRefusedWithoutTouchingAPeer sends
  // the number 5000 instead and is refused.
  return Value{{"company", company}, {"msisdn", "88110001"}, {"prg_name", prg_name},
               {"amount", "5000"},   {"id", reference},      {"vattype", "P"},
               {"vatregno", ""},     {"entrno", "3001245"}}
      .dump();
}

// What the page tells the customer after the card was charged and the operator did not complete.
Value PaidSale(const std::string& reference = kReference) {
  // Compared as a whole object, so an extra member in the answer fails a test just as a missing
  // one does.
  return {{"db_ref_no", reference}, {"amount", "5000"}, {"kiosk_number", "K0007"}};
}

// Tests hand a view to call() and then compare three accounts of the same payment: the answer to
// the page, the commands the fake device and operator received, and the journal entry.
// answer_device() and answer_operator() change one peer's reply to break the chain at a chosen
// step.
class PaymentTest : public fake::ZerovaTest {};

// Follows one payment from end to end. The other tests change one step and check only what differs
// from this one.
TEST_F(PaymentTest, ApprovedCardSaleIsPaidAndConfirmed) {
  const Value paid = answer(call(ajaxPaymentSendPaymentView, CardPayment()));

  const auto sales = device_commands("doSaleTransaction");
  ASSERT_EQ(sales.size(), 1u);
  // The whole parameter object is compared, so this also shows that no "prg_name" is sent when the
  // page gave none.
  EXPECT_EQ(sales[0]["service_params"],
            Value({{"amount", "5000"}, {"db_ref_no", kReference}, {"vatps_bill_type", "1"}}));

  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 1u);
  // "payment_lines" holds the device's complete sale answer, not a selection from it, because the
  // operator gets the sale as the device reported it.
  const Value expected_pay = {{"cmd", "pay"},
                              {"msisdn", "88110001"},
                              {"amount", "5000"},
                              {"vattype", "P"},
                              {"vatregno", ""},
                              {"id", kReference},
                              {"payment_lines", Value::array({Value::parse(kApprovedSale)})}};
  EXPECT_EQ(commands[0], expected_pay);

  // The confirmation joins both peers' data: the trace number from the card sale and, as "ddtd",
  // the bill number from the operator. It cannot be built before the operator has answered.
  const auto confirmations = device_commands("confirmSaleCompleted");
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0]["service_params"], Value({{"db_ref_no", kReference},
                                                       {"trace_no", "000123"},
                                                       {"ddtd", "000263541202405011200000"},
                                                       {"is_vatps", "false"}}));

  EXPECT_EQ(paid["code"], "000");
  // "paid_sale" is kept for a card that was charged without the operator completing. On a success
  // it would tell the customer of a problem that does not exist.
  EXPECT_FALSE(paid.contains("paid_sale"));
  // The operator's bill number and the kiosk's own members, such as phone, kiosk and service name,
  // end up in one object from which the receipt is made.
  const Value& vat = paid["vatresponse"];
  EXPECT_EQ(vat["billId"], "000263541202405011200000");
  EXPECT_EQ(vat["phone_no"], "88110001");
  EXPECT_EQ(vat["total_amount"], "5000");
  EXPECT_EQ(vat["kiosk_name"], "Киоск 7");
  EXPECT_EQ(vat["service_name"], "Zerova төлбөр");
  EXPECT_EQ(vat["entrno"], "3001245");
  EXPECT_EQ(vat["bankTransactions"], Value::array({ShownSale()}));

  // One payment makes one entry, which moves on from state to state instead of a new one being
  // added for each step.
  const auto entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  const JournalEntry& entry = entries[0];
  EXPECT_EQ(entry.state, JournalState::Confirmed);
  EXPECT_EQ(entry.sale.reference, kReference);
  EXPECT_EQ(entry.sale.service, "Zerova төлбөр");
  EXPECT_EQ(entry.sale.endpoint, "/zerova/ajax/payment-send-payment");
  // The journal holds the amount as a number, although the page posted the text "5000".
  EXPECT_EQ(entry.sale.amount, 5000);
  EXPECT_EQ(entry.sale.saleCode, "000");
  EXPECT_EQ(entry.sale.rrn, "413700000001");
  EXPECT_EQ(entry.sale.traceNo, "000123");
  EXPECT_EQ(entry.sale.maskedPan, "421234******5678");
  EXPECT_EQ(entry.sale.paymentMeans, PaymentMeans::Card);
  EXPECT_EQ(entry.operatorCode, "000");
  // On success the detail is the bill number. After a refusal the same field holds the operator's
  // message, as OperatorRefusalCarriesTheReceiptDataAndIsNotConfirmed shows.
  EXPECT_EQ(entry.operatorDetail, "000263541202405011200000");
}

TEST_F(PaymentTest, EachStepIsLoggedAsOneEntry) {
  call(ajaxPaymentSendPaymentView, CardPayment());
  // Each expected text runs over several lines, so the fields of a step must stand together and in
  // this order to be found.
  for (const char* entry : {"SendRequestHLV :\n\tServiceName: doSaleTransaction\n\tAmount: 5000"
                            "\n\tDbRefNo: 20240501120000",
                            "ResponseHLV :\n\tResponseStatus: true\n\tResponseCode: 000\n\tRRN: "
                            "413700000001\n\tDate: 2024-05-01",
                            "SendRequestZerovaAPI :\n\tCMD: pay\n\tMsisdn: 88110001\n\tVatType: P"
                            "\n\tAmount: 5000\n\tReq-ID: 20240501120000",
                            "ResponseZerovaAPI :\n\tCode: 000\n\tMsg: Амжилттай"})
    EXPECT_TRUE(logged(std::string("Info ") + entry)) << entry;
}

TEST_F(PaymentTest, DeclinedSaleNeverReachesTheOperator) {
  struct Case {
    const char* name;
    const char* sale;
  };
  // Approval takes both a true status and the code "000". The first case has the status without
  // the code, the second has the code but no status member, and the third has neither.
  const std::vector<Case> cases = {
      {"bank refusal",
       R"({"status":true,"response":{"response_code":"05","response_msg":"DO NOT HONOR",)"
       R"("merchant_name":"","model":"","operation":"","term_app_name":"","version":""}})"},
      {"status false", R"({"response":{"response_code":"000","merchant_name":"","model":"",)"
                       R"("operation":"","term_app_name":"","version":""}})"},
      {"device exception",
       R"({"response":{"response_code":"E1","Exception":{"ErrorCode":"E1",)"
       R"("ErrorMessage":"reader"},"merchant_name":"","model":"","operation":"",)"
       R"("term_app_name":"","version":""}})"},
  };
  // The rounds share one reference, yet each gets the answer of its own sale, so a declined sale
  // must not block another try under the same reference.
  for (const Case& c : cases) {
    answer_device("doSaleTransaction", fake::json(200, c.sale));
    const http::Response response = call(ajaxPaymentSendPaymentView, CardPayment());
    // The sale answer goes back to the page as the device wrote it, with no paid sale to tell.
    EXPECT_EQ(answer(response), Value::parse(c.sale)) << c.name;
  }
  // Checked after the loop, so it covers all three kinds of decline at once.
  EXPECT_TRUE(operator_commands().empty());
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
  for (const JournalEntry& entry : journal()) EXPECT_EQ(entry.state, JournalState::SaleDeclined);
  EXPECT_TRUE(ListJournal(/*unconfirmedOnly=*/true).empty())
      << "no money was taken, so nothing is left to reconcile";
  EXPECT_TRUE(logged("Info ResponseHLV :\n\tResponseStatus: true\n\tResponseCode: 05"));
}

TEST_F(PaymentTest, DeviceFailureIsAnsweredWithTheErrorFormAndLeftUnknown) {
  // The stalled device answers only by timing out, so the limit is cut to 150 ms to keep the test
  // short.
  set_timeouts(150ms);
  std::vector<std::string> references;
  // Silence, a dropped connection and an unreadable answer are treated alike, because in none of
  // them does the kiosk learn whether the card was charged.
  for (const fake::Reply& reply : {fake::stall(), fake::drop(), fake::json(200, "not json")}) {
    answer_device("doSaleTransaction", reply);
    // Each round pays under its own reference, saved in order so that the journal entries can be
    // matched to the rounds below.
    references.push_back(fresh_reference());
    const Value form =
        answer(call(ajaxPaymentSendPaymentView, CardPayment("Zerova", "", references.back())));
    EXPECT_EQ(form["status"], false);
    // A device failure has the one code U001, while failures of the operator are told apart by
    // U002, U003 and U004.
    EXPECT_EQ(form["response"]["response_code"], "U001");
    EXPECT_EQ(form["response"]["response_msg"], "Интернэт сүлжээ тасарсан байна.");
    EXPECT_FALSE(form.contains("paid_sale"))
        << "the page cannot tell the customer the card was charged";
  }
  EXPECT_TRUE(operator_commands().empty());
  // The device may have charged the card: each sale waits for reconciliation.
  const auto entries = ListJournal(/*unconfirmedOnly=*/true);
  ASSERT_EQ(entries.size(), references.size());
  // Relies on the journal listing its entries in the order the sales were made: entry i belongs to
  // reference i.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& entry = entries[i];
    // SaleUnknown is neither a decline nor a success, and it keeps the entry in the unconfirmed
    // list. Reference, amount and phone number are stored even though the device gave no usable
    // answer, so that the sale can be traced.
    EXPECT_EQ(entry.state, JournalState::SaleUnknown);
    EXPECT_EQ(entry.sale.saleCode, "U001");
    EXPECT_EQ(entry.sale.reference, references[i]);
    EXPECT_EQ(entry.sale.amount, 5000);
    EXPECT_EQ(entry.sale.number, "88110001");
  }
}

TEST_F(PaymentTest, OperatorFailureLeavesTheTakenSaleUnconfirmed) {
  set_timeouts(150ms);
  struct Case {
    const char* name;
    fake::Reply reply;
    const char* code;
  };
  // A time-out is U003 and an unreadable body U004. A dropped connection and an HTTP status of 500
  // share U002.
  const std::vector<Case> cases = {
      {"time-out", fake::stall(), "U003"},
      {"refused", fake::drop(), "U002"},
      {"status 500", fake::json(500, "{}"), "U002"},
      {"not json", fake::json(200, "<html>"), "U004"},
  };
  for (const Case& c : cases) {
    answer_operator("pay", c.reply);
    const std::string reference = fresh_reference();
    const Value form =
        answer(call(ajaxPaymentSendPaymentView, CardPayment("Zerova", "", reference)));
    EXPECT_EQ(form["status"], false) << c.name;
    EXPECT_EQ(form["response"]["response_code"], c.code) << c.name;
    // Unlike a device failure, the card is known to have been charged here, so the error form also
    // carries what the customer needs to claim the money.
    EXPECT_EQ(form["paid_sale"], PaidSale(reference)) << c.name;
  }
  // Confirming would close the sale on the device side although the operator never accepted the
  // payment.
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
  const auto entries = ListJournal(/*unconfirmedOnly=*/true);
  ASSERT_EQ(entries.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The state is OperatorAnswered even when no answer came, as in the time-out. The code is what
    // tells the cases apart, and here it is the kiosk's own U code.
    EXPECT_EQ(entries[i].state, JournalState::OperatorAnswered) << cases[i].name;
    EXPECT_EQ(entries[i].operatorCode, cases[i].code) << cases[i].name;
  }
}

TEST_F(PaymentTest, OperatorRefusalCarriesTheReceiptDataAndIsNotConfirmed) {
  answer_operator("pay",
                  fake::json(200, R"({"code":"020","msg":"Төлбөр хүлээж аваагүй.","id":"x"})"));
  const Value refused = answer(call(ajaxPaymentSendPaymentView, CardPayment()));

  // The operator's code and message pass through to the page unchanged, while the receipt members
  // are added by the kiosk, since this reply has no "vatresponse".
  EXPECT_EQ(refused["code"], "020");
  EXPECT_EQ(refused["msg"], "Төлбөр хүлээж аваагүй.");
  EXPECT_EQ(refused["vatresponse"]["phone_no"], "88110001");
  EXPECT_EQ(refused["vatresponse"]["kiosk_name"], "Киоск 7");
  EXPECT_EQ(refused["vatresponse"]["service_name"], "Zerova төлбөр");
  EXPECT_EQ(refused["vatresponse"]["bankTransactions"].size(), 1u);
  // A refusal by the operator comes after the card sale, so the page must still be told that money
  // was taken.
  EXPECT_EQ(refused["paid_sale"], PaidSale());
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
  const auto entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, JournalState::OperatorAnswered);
  EXPECT_EQ(entries[0].operatorCode, "020");
  EXPECT_EQ(entries[0].operatorDetail, "Төлбөр хүлээж аваагүй.");
  EXPECT_TRUE(logged("Info ResponseZerovaAPI :\n\tCode: 020"));
}

// By the time of the confirmation the card is charged and the operator has accepted, so the
// customer sees a success. The failure stays in the journal alone, as NotConfirmed with the code
// U008 in its error text.
TEST_F(PaymentTest, FailedConfirmationIsJournalledAndDoesNotChangeTheAnswer) {
  answer_device("confirmSaleCompleted", fake::drop());
  const Value paid = answer(call(ajaxPaymentSendPaymentView, CardPayment()));

  EXPECT_EQ(paid["code"], "000");
  const auto entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, JournalState::NotConfirmed);
  EXPECT_NE(entries[0].confirmationError.find("U008"), std::string::npos)
      << entries[0].confirmationError;
}

TEST_F(PaymentTest, QrBillPaymentSendsTheInquiryAnswerAndIsNeverConfirmed) {
  // Stands in for the device's answer about a paid QR code. It has the same outer shape as a card
  // sale, a status and a response, so it can take the sale's place in the payment.
  const Value inquiry = {{"status", true},
                         {"response",
                          {{"db_ref_no", "QR-REF"},
                           {"trace_no", "000777"},
                           {"response_code", "000"},
                           {"response_msg", "PAID"},
                           {"pan", "PASS APP"},
                           {"merchant_name", "ZEROVA KIOSK"},
                           {"model", "PASS QR"},
                           {"operation", "QR SALE"},
                           {"term_app_name", "HLV POS"},
                           {"version", "2.4.1"}}}};
  pay_by_qr("5000", inquiry);
  // The card body is reused with two changes: the id becomes the inquiry's "db_ref_no", and the
  // inquiry itself is attached as "saleresp".
  Value request = Value::parse(CardPayment());
  request["id"] = "QR-REF";
  request["saleresp"] = inquiry;
  const Value paid = answer(call(ajaxSendPaymentView, request.dump()));

  EXPECT_EQ(paid["code"], "000");
  EXPECT_EQ(paid["vatresponse"]["bankTransactions"], Value::array({inquiry["response"]}));
  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 1u);
  // The operator gets the inquiry whole, with its status, while the receipt above shows only the
  // inner "response".
  EXPECT_EQ(commands[0]["payment_lines"], Value::array({inquiry}));
  EXPECT_EQ(commands[0]["id"], "QR-REF");
  EXPECT_TRUE(device_commands("doSaleTransaction").empty()) << "no card sale on this path";
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty()) << "and no confirmation";

  const auto entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].sale.paymentMeans, PaymentMeans::QR);
  EXPECT_EQ(entries[0].sale.endpoint, "/zerova/ajax/pass-send-payment");
  EXPECT_EQ(entries[0].operatorCode, "000");
  // Settled is the end state for QR, where Confirmed is the one for cards. No confirmation
  // follows, so the operator's "000" must itself take the entry off the unconfirmed list.
  EXPECT_EQ(entries[0].state, JournalState::Settled) << "the operator's 000 leaves nothing to do";
  EXPECT_TRUE(ListJournal(/*unconfirmedOnly=*/true).empty());
}

TEST_F(PaymentTest, ReceiptMembersFollowTheCompany) {
  struct Case {
    std::string company;
    Value expected;  // the kiosk's members of vatresponse; null where a member must be absent
  };
  // The request differs only in the company. For Lumivo the phone number 88110001 moves into
  // "entrno", "phone_no" disappears and "lumivo_tv" is added, with 2500 for a payment of 5000.
  const std::vector<Case> cases = {
      {"Zerova",
       {{"phone_no", "88110001"},
        {"service_name", "Zerova төлбөр"},
        {"entrno", "3001245"},
        {"lumivo_tv", nullptr}}},
      {"Lumivo",
       {{"phone_no", nullptr},
        {"service_name", "Lumivo төлбөр"},
        {"entrno", "88110001"},
        {"lumivo_tv", "2500"}}},
      {"dalbo_internet",
       {{"phone_no", "88110001"},
        {"service_name", "Далбо Интернэт төлбөр"},
        {"entrno", "3001245"},
        {"lumivo_tv", nullptr}}},
  };
  for (const Case& c : cases) {
    const Value vat = answer(call(ajaxPaymentSendPaymentView,
                                  CardPayment(c.company, "", fresh_reference())))["vatresponse"];
    for (const auto& [key, value] : c.expected.items()) {
      // A null in the table demands that the member be absent, which is stricter than being null.
      // In the other branch value() turns a missing member into null, so the comparison fails with
      // a message.
      if (value.is_null())
        EXPECT_FALSE(vat.contains(key)) << c.company << " " << key;
      else
        EXPECT_EQ(vat.value(key, Value()), value) << c.company << " " << key;
    }
  }
}

TEST_F(PaymentTest, OnlyTheLumivoProgramGoesToTheSaleButEveryProgramToTheConfirmation) {
  struct Case {
    std::string prg_name;
    Value sale_program;  // null: not sent
    Value confirm_program;
  };
  // The company stays Zerova in each row, so it is the program name that decides. "Lumivo" goes to
  // both commands, "Other" only to the confirmation, and an empty name to neither.
  const std::vector<Case> cases = {
      {"Lumivo", "Lumivo", "Lumivo"}, {"Other", nullptr, "Other"}, {"", nullptr, nullptr}};
  for (const Case& c : cases) {
    call(ajaxPaymentSendPaymentView, CardPayment("Zerova", c.prg_name, fresh_reference()));
    // Commands pile up over the rounds, so back() picks the one belonging to the current round.
    const Value sale = device_commands("doSaleTransaction").back()["service_params"];
    const Value confirm = device_commands("confirmSaleCompleted").back()["service_params"];
    // A member that was not sent reads as null through the default, which lets the table write
    // "not sent" as nullptr.
    EXPECT_EQ(sale.value("prg_name", Value()), c.sale_program) << c.prg_name;
    EXPECT_EQ(confirm.value("prg_name", Value()), c.confirm_program) << c.prg_name;
    EXPECT_FALSE(operator_commands().back().contains("prg_name")) << c.prg_name;
  }
}

// In this mode the sale goes to the path /kiosk/v1 as "processTxn" instead of "doSaleTransaction".
// The confirmation keeps its name, so the two requests are the sale and its confirmation.
TEST_F(PaymentTest, OtherModesSellThroughTheSecondAddress) {
  test::UseKioskMode("adkiosk");
  call(ajaxPaymentSendPaymentView, CardPayment());
  const auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/kiosk/v1");
  EXPECT_EQ(device_commands()[0]["service_name"], "processTxn");
  EXPECT_EQ(device_commands()[1]["service_name"], "confirmSaleCompleted");
}

TEST_F(PaymentTest, UnreadableBodyIsRefusedWithoutTouchingAPeer) {
  // The amount is a number where text is expected. Both the card view and the QR view must refuse
  // it with status 400 and name the member at fault.
  for (const auto handler : {ajaxPaymentSendPaymentView, ajaxSendPaymentView}) {
    const http::Response response = call(handler, R"({"amount": 5000})");
    EXPECT_EQ(response.status, 400);
    EXPECT_NE(response.body.find("amount"), std::string::npos) << response.body;
  }
  // An unreadable payment has to stop before the card sale, because afterwards there would be
  // money to give back.
  EXPECT_TRUE(device.requests().empty());
  EXPECT_TRUE(operator_api.requests().empty());
}

TEST_F(PaymentTest, LookupsRelayTheOperatorsAnswer) {
  // The samples mix types on purpose for a relay to keep: "status" is a number, "unpaid" is text,
  // and one invoice line has no amount at all.
  const char* info =
      R"({"code":"000","msg":"Амжилттай","id":"R1","info":{"prodmain":"zerova","prodno":"88110001",)"
      R"("billtype":"postpaid","prodtype":"ps","prodname":"Смарт 25","prodid":"1201","status":11,)"
      R"("entrno":"3001245","unpaid":"45600.00"}})";
  const char* invoice =
      R"({"code":"000","msg":"Амжилттай","id":"R1","invoice":{"total":45600,"maxamount":5000000,)"
      R"("minamount":1000,"invoicedate":"202405","detail":[{"name":"Сарын төлбөр","header":"Yes",)"
      R"("order":1},{"amount":25000.5,"name":"Багц","order":2}]}})";
  answer_operator("info", fake::json(200, info));
  answer_operator("invoice", fake::json(200, invoice));

  // The info answer is compared whole, so a member that is dropped, renamed or changed in type on
  // the way fails here.
  EXPECT_EQ(answer(call(ajaxInfoView, R"({"prodno":"88110001","id":"R1"})")), Value::parse(info));
  const Value invoice_answer = answer(call(ajaxInvoiceView, R"({"msisdn":"88110001","id":"R1"})"));
  EXPECT_EQ(invoice_answer["invoice"]["detail"], Value::parse(invoice)["invoice"]["detail"]);
  // Read as a double, so the total passes whether it is written as 45600 or 45600.0.
  EXPECT_EQ(invoice_answer["invoice"]["total"].get<double>(), 45600);
  EXPECT_EQ(operator_commands()[0], Value({{"cmd", "info"}, {"prodno", "88110001"}, {"id", "R1"}}));
  EXPECT_EQ(operator_commands()[1],
            Value({{"cmd", "invoice"}, {"msisdn", "88110001"}, {"id", "R1"}}));
}

// The two lookups differ when the page sends no id: info makes up a reference, while the invoice
// sends the operator an empty one.
TEST_F(PaymentTest, InfoWithoutIdTakesANewReferenceWhileTheInvoiceKeepsItEmpty) {
  call(ajaxInfoView, R"({"prodno":"88110001"})");
  call(ajaxInvoiceView, R"({"msisdn":"88110001"})");
  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 2u);
  const std::string id = commands[0]["id"];
  // The new reference has 14 characters, digits only, which is the same form as kReference.
  EXPECT_EQ(id.size(), 14u);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  EXPECT_EQ(commands[1]["id"], "");
}

TEST_F(PaymentTest, LookupFailuresAnswerTheErrorForm) {
  set_timeouts(150ms);
  answer_operator("info", fake::stall());
  const Value timed_out = answer(call(ajaxInfoView, R"({"prodno":"88110001"})"));
  EXPECT_EQ(timed_out["response"]["response_code"], "U003");
  // The body is cut off after its opening brace. This lookup replies with the error form and U001,
  // where the payment views answer a wrongly typed amount with status 400.
  const Value unreadable = answer(call(ajaxInvoiceView, "{"));
  EXPECT_EQ(unreadable["status"], false);
  EXPECT_EQ(unreadable["response"]["response_code"], "U001");
}

TEST_F(PaymentTest, TransactionPageCarriesTheForm) {
  // The mode is set before the page is requested because it shows up in the page's data as
  // "glTour".
  test::UseKioskMode("toursim");
  const http::Response page =
      call(zerovaPaymentTransactionView, "Phone=88110001&Amount=45600&DbRefNo=R1&EntrNo=3001245",
           "application/x-www-form-urlencoded");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(rendered_template(page), "zerova/payment_transaction.html");
  // The form's names are mapped to the template's own, such as DbRefNo to "db_ref_no". The values
  // stay text, including the amount.
  EXPECT_EQ(rendered_data(page), Value({{"phone", "88110001"},
                                        {"amount", "45600"},
                                        {"db_ref_no", "R1"},
                                        {"entrno", "3001245"},
                                        {"glTour", "toursim"}}));

  // A field the form does not know is an error instead of being ignored. The page answers 500, and
  // the body names the field.
  const http::Response broken = call(zerovaPaymentTransactionView, "Phone=88110001&Colour=red",
                                     "application/x-www-form-urlencoded");
  EXPECT_EQ(broken.status, 500);
  EXPECT_NE(broken.body.find("Colour"), std::string::npos) << broken.body;
}

}  // namespace
}  // namespace zk
