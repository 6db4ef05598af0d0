// Satellite TV: the account check, the main packages with their prices, the three paid services
// over the payment order (card and QR) and the pages' forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partners/tvxa_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::kApprovedSale;
using fake::ShownSale;
using fake::Value;

// Exercises the satellite TV endpoints against a scripted operator and device. A card payment runs
// a device sale, sends the operator command with that sale as its payment line, then confirms the
// sale on the device and in the journal; a QR payment skips the device sale and relies on one
// already recorded as paid. The tests follow that chain by reading the latest recorded command at
// each stage, and check where it stops on a decline, an operator failure or a bad request. The
// rest covers the account check, package sorting and pricing, and the page forms.
constexpr const char* kReference = "20240501120000";
constexpr const char* kBill = "000263541202405011200000";

// A paid QR answer tied to kReference. Its trace number, 000777, differs from the 000123 expected
// of card sales, so a confirmation shows which kind of sale it came from. Tests that pay under
// another reference must overwrite db_ref_no in the nested response.
const Value kInquiry = {{"status", true},
                        {"response",
                         {{"db_ref_no", kReference},
                          {"trace_no", "000777"},
                          {"response_code", "000"},
                          {"response_msg", "PAID"},
                          {"merchant_name", "ZEROVA KIOSK"},
                          {"model", "PASS QR"},
                          {"operation", "QR SALE"},
                          {"term_app_name", "HLV POS"},
                          {"version", "2.4.1"}}}};

// The page's request to the payment endpoints.
Value Payment(const std::string& amount = "29700") {
  // Every value is text, amount and month included. One body serves all three services, so it
  // carries more than some of them send on: main_pkid belongs only to the package command, and the
  // charge command has no month.
  return {{"company", "tvxa"},      {"prg_name", "Tivexa"}, {"cardno", "10203040"},
          {"phone_no", "88119900"}, {"main_pkid", "TV-3"},  {"month", "3"},
          {"amount", amount},       {"id", kReference},     {"vattype", "P"},
          {"vatregno", ""}};
}

// Checks the form only: 14 characters, all digits. It does not prove that the reference differs
// from earlier ones, so callers also compare it with the answer where that matters.
bool IsNewReference(const Value& id) {
  const std::string text = id.get<std::string>();
  return text.size() == 14 && text.find_first_not_of("0123456789") == std::string::npos;
}

// One of the three services: its endpoints, the operator command it sends and its receipt name.
struct Service {
  void (*card)(http::Context&);
  void (*qr)(http::Context&);
  std::string cmd;
  std::string serviceName;
  // Holds kReference as its id. Tests that pay under a fresh reference replace the id and add
  // payment_lines before comparing, because the comparison covers the whole command.
  Value command;  // the operator command without payment_lines
};

std::vector<Service> Services() {
  // The fields that differ between the commands are the point of this table: only tivexa-package
  // names main_pkid, and tivexa-charge has no month. An extra or missing field in a handler's
  // command breaks the equality.
  return {
      {ajaxTivexaChargeView, ajaxPassTivexaChargeView, "tivexa-charge", "ТИВЕКСА данс цэнэглэх",
       Value({{"cmd", "tivexa-charge"},
              {"cardno", "10203040"},
              {"amount", "29700"},
              {"vattype", "P"},
              {"vatregno", ""},
              {"id", kReference}})},
      {ajaxTivexaUpsellView, ajaxPassTivexaUpsellView, "tivexa-package", "ТИВЕКСА багц сунгах",
       Value({{"cmd", "tivexa-package"},
              {"cardno", "10203040"},
              {"main_pkid", "TV-3"},
              {"amount", "29700"},
              {"month", "3"},
              {"vattype", "P"},
              {"vatregno", ""},
              {"id", kReference}})},
      {ajaxTivexaLeasingView, ajaxPassTivexaLeasingView, "tivexa-leasing",
       "ТИВЕКСА лизингийн төлбөр",
       Value({{"cmd", "tivexa-leasing"},
              {"cardno", "10203040"},
              {"amount", "29700"},
              {"month", "3"},
              {"vattype", "P"},
              {"vatregno", ""},
              {"id", kReference}})},
  };
}

class TvxaTest : public fake::ZerovaTest {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so the fixture's own preparation runs only
    // through this call, and it has to come before any answers are scripted.
    ZerovaTest::SetUp();
    // All three services succeed by default. A test that needs a failure scripts the same command
    // again.
    for (const char* cmd : {"tivexa-charge", "tivexa-package", "tivexa-leasing"})
      answer_operator(cmd, fake::json(200, fake::kPaidAnswer));
  }

  // The operator's price answer for one package.
  void answer_prices(const char* body) {
    // Answers are scripted by command name, not by package, so every package priced in a test
    // receives this same body.
    answer_operator("tivexa-get-package-prices", fake::json(200, body));
  }
};

TEST_F(TvxaTest, CardPaymentsSendTheirCommandWithTheSaleAndTheProgramName) {
  // Declared outside the loop because the log check at the end needs the reference of the last
  // service, tivexa-leasing.
  std::string reference;
  for (const Service& service : Services()) {
    reference = fresh_reference();
    Value request = Payment();
    request["id"] = reference;
    const Value paid = answer(call(service.card, request.dump()));
    EXPECT_EQ(paid["code"], "000") << service.cmd;

    // Device commands pile up over the loop, so back() picks the sale of the current service.
    const Value sale = device_commands("doSaleTransaction").back()["service_params"];
    EXPECT_EQ(sale, Value({{"amount", "29700"},
                           {"db_ref_no", reference},
                           {"vatps_bill_type", "1"},
                           {"prg_name", "Tivexa"}}))
        << service.cmd;
    Value command = service.command;
    command["id"] = reference;
    // The device's approved sale goes to the operator whole, as the single payment line.
    command["payment_lines"] = Value::array({Value::parse(kApprovedSale)});
    EXPECT_EQ(operator_commands().back(), command);
    // The confirmation must repeat the reference of this sale. A stale one from the previous
    // service would fail here.
    EXPECT_EQ(device_commands("confirmSaleCompleted").back()["service_params"],
              Value({{"db_ref_no", reference},
                     {"trace_no", "000123"},
                     {"ddtd", kBill},
                     {"is_vatps", "false"},
                     {"prg_name", "Tivexa"}}))
        << service.cmd;

    // The receipt takes phone_no and entrno from the page's phone and card number. Its total is
    // 5000 although the page asked for 29700, so the total is not copied from the request.
    const Value& vat = paid["vatresponse"];
    EXPECT_EQ(vat["phone_no"], "88119900");
    EXPECT_EQ(vat["entrno"], "10203040");
    EXPECT_EQ(vat["service_name"], service.serviceName);
    EXPECT_EQ(vat["total_amount"], "5000");
    EXPECT_EQ(vat["kiosk_name"], "Киоск 7");
    EXPECT_EQ(vat["bankTransactions"], Value::array({ShownSale()}));
    EXPECT_EQ(journal().back().state, JournalState::Confirmed);
    EXPECT_EQ(journal().back().sale.service, service.serviceName);
  }
  // Only the leasing entry is checked, together with the reference made in the last pass.
  EXPECT_TRUE(
      logged("Info SendRequestZerovaAPI :\n\tCMD: tivexa-leasing\n\tCardNo: 10203040"
             "\n\tVatType: P\n\tAmount: 29700\n\tReq-ID: " +
             reference));
}

TEST_F(TvxaTest, TheCardSaleNamesItsProgramEvenWhenThePageSentNone) {
  Value request = Payment();
  request["prg_name"] = "";
  call(ajaxTivexaChargeView, request.dump());
  const Value sale = device_commands("doSaleTransaction")[0]["service_params"];
  // An ASSERT, so that the test stops here if the key is missing; reading an absent key from a
  // const value is not allowed. An empty program name must still be sent as an empty field.
  ASSERT_TRUE(sale.contains("prg_name"));
  EXPECT_EQ(sale["prg_name"], "");
}

TEST_F(TvxaTest, QrPaymentsClaimThePaidSaleAndAreConfirmed) {
  for (const Service& service : Services()) {
    // A reference is paid once: each service's payment is a QR sale of its own.
    const std::string reference = fresh_reference();
    // The inquiry has to carry the same reference as the request, so kInquiry is copied and its
    // nested db_ref_no replaced.
    Value inquiry = kInquiry;
    inquiry["response"]["db_ref_no"] = reference;
    Value request = Payment();
    request["id"] = reference;
    request["saleresp"] = inquiry;
    // Records the QR sale as paid for 29700 before the page claims it. Without this step the
    // endpoint answers U009, as the refusal test below shows.
    pay_by_qr("29700", inquiry);
    const Value paid = answer(call(service.qr, request.dump()));
    EXPECT_EQ(paid["code"], "000") << service.cmd;
    Value command = service.command;
    command["id"] = reference;
    // The payment line is the complete inquiry, with its outer status field, not just the nested
    // response.
    command["payment_lines"] = Value::array({inquiry});
    EXPECT_EQ(operator_commands().back(), command);
    const Value confirm = device_commands("confirmSaleCompleted").back()["service_params"];
    EXPECT_EQ(confirm["trace_no"], "000777");
    EXPECT_EQ(confirm["prg_name"], "Tivexa");
    EXPECT_EQ(journal().back().sale.paymentMeans, PaymentMeans::QR);
    EXPECT_EQ(journal().back().state, JournalState::Confirmed);
  }
  // No QR payment may start a card sale as well, or the customer would be charged twice.
  EXPECT_TRUE(device_commands("doSaleTransaction").empty());
}

TEST_F(TvxaTest, AQrPaymentTheKioskDidNotSeePaidIsRefused) {
  // The request brings a convincing paid answer, but nothing has been recorded through pay_by_qr
  // yet. The page's word alone is not enough.
  Value request = Payment();
  request["saleresp"] = kInquiry;
  EXPECT_EQ(answer(call(ajaxPassTivexaUpsellView, request.dump()))["response"]["response_code"],
            "U009");
  // Now the sale is on record with 29700, so the amount of 1 is the only thing left to cause the
  // refusal.
  pay_by_qr("29700", kInquiry);
  request["amount"] = "1";  // not what the customer paid
  EXPECT_EQ(answer(call(ajaxPassTivexaUpsellView, request.dump()))["response"]["response_code"],
            "U009");
  EXPECT_TRUE(operator_commands().empty());
}

TEST_F(TvxaTest, DeclinedSalesNeverReachTheOperator) {
  // The outer status is true even though the sale was declined; only response_code 51 tells the
  // two apart. A handler that looked at status alone would go on to the operator.
  const char* declined =
      R"({"status":true,"response":{"response_code":"51","response_msg":"NO FUNDS",)"
      R"("merchant_name":"","model":"","operation":"","term_app_name":"","version":""}})";
  answer_device("doSaleTransaction", fake::json(200, declined));
  // The page gets the device's answer back unchanged, with no vatresponse or other field added.
  for (const Service& service : Services())
    EXPECT_EQ(answer(call(service.card, Payment().dump())), Value::parse(declined)) << service.cmd;
  EXPECT_TRUE(operator_commands().empty());
}

TEST_F(TvxaTest, AnOperatorFailureAfterTheChargeLeavesTheSaleUnconfirmed) {
  // Two kinds of failure replace the default answers: an HTTP error, which becomes U002, and a
  // readable refusal, whose code 301 reaches the page as it is.
  answer_operator("tivexa-package", fake::json(503, "{}"));
  answer_operator("tivexa-charge",
                  fake::json(200, R"({"code":"301","msg":"Дүн хязгаараас хэтэрсэн","id":"x"})"));
  EXPECT_EQ(answer(call(ajaxTivexaUpsellView, Payment().dump()))["response"]["response_code"],
            "U002");
  Value charge = Payment();
  // The upsell above already charged the card under kReference, so the second payment needs a
  // reference of its own.
  charge["id"] = fresh_reference();
  const Value refused = answer(call(ajaxTivexaChargeView, charge.dump()));
  EXPECT_EQ(refused["code"], "301");
  // A refusal by the operator still comes with receipt data, since the card was already charged.
  EXPECT_EQ(refused["vatresponse"]["service_name"], "ТИВЕКСА данс цэнэглэх");
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
  // Both sales stay in the journal as unconfirmed, in the order they were made: the upsell with
  // U002 first, then the charge with 301.
  const auto entries = ListJournal(/*unconfirmedOnly=*/true);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].operatorCode, "U002");
  EXPECT_EQ(entries[1].operatorCode, "301");
}

TEST_F(TvxaTest, PaymentsWithoutAnAmountOrUnreadableBodiesAreRefusedBeforeTheCard) {
  // An empty amount is readable but not payable, so it is answered with U001. The body below
  // cannot be read as a payment at all, as its amount is a number, and gets HTTP 400.
  EXPECT_EQ(answer(call(ajaxTivexaLeasingView, Payment("").dump()))["response"]["response_code"],
            "U001");
  for (const auto handler : {ajaxTivexaChargeView, ajaxPassTivexaChargeView}) {
    const http::Response response = call(handler, R"({"amount":5000})");
    EXPECT_EQ(response.status, 400);
  }
  // The order matters here: both checks must come before the device sale, so that a bad request
  // costs the customer nothing.
  EXPECT_TRUE(device_commands("doSaleTransaction").empty());
  EXPECT_TRUE(operator_commands().empty());
}

TEST_F(TvxaTest, CheckAnswersWithThePagesReferenceOrANewOne) {
  // The operator's id is set to OPERATOR so that the test can tell it from the page's own. The
  // limits are numbers and must reach the page as numbers.
  answer_operator("tivexa-check",
                  fake::json(200, R"({"code":"000","billtype":"tivexa","id":"OPERATOR",)"
                                  R"("tivexa":{"cardNo":"10203040","chargeMaxLimit":500000,)"
                                  R"("chargeMinLimit":1000,"customerName":"Ганбаатар"}})"));
  const Value found =
      answer(call(ajaxtivexaCheckView, R"({"search":"10203040","searchType":"C","id":"PAGE"})"));
  EXPECT_EQ(found["id"], "PAGE");
  EXPECT_EQ(found["tivexa"]["chargeMaxLimit"], 500000);
  EXPECT_EQ(found["tivexa"]["customerName"], "Ганбаатар");
  const Value fresh =
      answer(call(ajaxtivexaCheckView, R"({"search":"88119900","searchType":"L"})"));

  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(
      commands[0],
      Value(
          {{"cmd", "tivexa-check"}, {"search", "10203040"}, {"searchType", "C"}, {"id", "PAGE"}}));
  // A request without an id gets a new reference, used both in the command and in the answer.
  EXPECT_TRUE(IsNewReference(commands[1]["id"]));
  EXPECT_EQ(fresh["id"], commands[1]["id"]);

  // An unreadable search is reported as U001 under HTTP 200, unlike the payment endpoints, which
  // answer 400. It does not reach the operator, so the count stays at two.
  const http::Response broken = call(ajaxtivexaCheckView, R"({"search":10203040})");
  EXPECT_EQ(broken.status, 200);
  EXPECT_EQ(answer(broken)["response"]["response_code"], "U001");
  EXPECT_EQ(operator_commands().size(), 2u);
}

TEST_F(TvxaTest, MainPackagesAreSortedAsTextAndPricedOneByOne) {
  // The order numbers are text, and as text "1" comes before "10" and "10" before "2". That gives
  // C, B, A, D, where sorting by number would put B last. A and D share "2" and keep the order in
  // which the operator sent them.
  answer_operator("tivexa-get-mainpackage",
                  fake::json(200, R"({"code":"000","billtype":"tivexa","id":"OP","productlist":[)"
                                  R"({"productId":"A","orderByNo":"2","pricelist":[]},)"
                                  R"({"productId":"B","orderByNo":"10","pricelist":[]},)"
                                  R"({"productId":"C","orderByNo":"1","pricelist":[]},)"
                                  R"({"productId":"D","orderByNo":"2","pricelist":[]}]})"));
  // The listed productId X-3 matches none of the packages. The prices are attached to the package
  // that was asked about, without comparing ids.
  answer_prices(R"({"code":"000","billtype":"tivexa","pricelist":[{"productId":"X-3",)"
                R"("unitNameMon":"сар","unitNameEng":"month","price":29700,"chargeMonth":"3"}]})");
  const Value packages = answer(call(ajaxtivexaMainPackagesView, R"({"id":"PAGE"})"));

  EXPECT_EQ(packages["id"], "PAGE");
  std::vector<std::string> order;
  for (const Value& package : packages["productlist"]) {
    order.push_back(package["productId"]);
    // The packages arrived with empty price lists, so 29700 can only come from the price call.
    EXPECT_EQ(package["pricelist"][0]["price"], 29700);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A", "D"}));
  const auto commands = operator_commands();
  // One list command plus one price command for each of the four packages.
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[0], Value({{"cmd", "tivexa-get-mainpackage"}, {"id", "PAGE"}}));
  for (std::size_t i = 1; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i]["cmd"], "tivexa-get-package-prices");
    // Prices are requested after sorting, so command i belongs to the package at position i - 1 of
    // the sorted list. Each price command has its own new reference instead of PAGE.
    EXPECT_EQ(commands[i]["pkgid"], order[i - 1]);
    EXPECT_TRUE(IsNewReference(commands[i]["id"]));
  }
}

TEST_F(TvxaTest, APriceCallThatFailsKeepsTheListAndAnErrorAnswerEmptiesIt) {
  // This package already has a price of 9900, which makes it visible whether a price call kept or
  // replaced the list.
  answer_operator("tivexa-get-mainpackage",
                  fake::json(200, R"({"code":"000","billtype":"tivexa","id":"OP","productlist":[)"
                                  R"({"productId":"A","orderByNo":"1","pricelist":[{"productId":)"
                                  R"("A-1","price":9900,"chargeMonth":"1"}]}]})"));
  // An answer that cannot be parsed counts as a failed call, and the package keeps the prices it
  // came with.
  answer_prices("not json");
  const Value kept = answer(call(ajaxtivexaMainPackagesView, "{}"));
  EXPECT_EQ(kept["productlist"][0]["pricelist"][0]["price"], 9900);

  // This answer is readable but carries an error code and no pricelist. It replaces the old prices
  // with an empty array, not null, so 9900 must be gone.
  answer_prices(R"({"code":"001","msg":"Үнийн мэдээлэл олдсонгүй."})");
  const Value emptied = answer(call(ajaxtivexaMainPackagesView, "{}"));
  EXPECT_EQ(emptied["productlist"][0]["pricelist"], Value::array());
  EXPECT_TRUE(IsNewReference(emptied["id"]));
}

TEST_F(TvxaTest, PagesCarryTheFormsOn) {
  struct Case {
    void (*handler)(http::Context&);
    std::string form;
    std::string page;
    Value data;
  };
  const std::string account = "CardNo=10203040&PhoneNo=88119900&DbRefNo=R1&CustomerName=Ган";
  // Only the transaction pages receive glTour; the two choosing pages do not. The leasing
  // transaction still lists main_pkid, empty because its form sends no MainPkgID.
  const std::vector<Case> cases = {
      {tvxaChargeTransactionView, account + "&Amount=5000", "tvxa/charge_transaction.html",
       Value({{"cardno", "10203040"},
              {"phone_no", "88119900"},
              {"amount", "5000"},
              {"db_ref_no", "R1"},
              {"customer", "Ган"},
              {"glTour", "kiosk"}})},
      {tvxaUpsellChoseView, account, "tvxa/upsell_chose.html",
       Value({{"cardno", "10203040"},
              {"phone_no", "88119900"},
              {"customer", "Ган"},
              {"db_ref_no", "R1"}})},
      {tvxaLeasingChoseView, account, "tvxa/leasing_chose.html",
       Value({{"cardno", "10203040"},
              {"phone_no", "88119900"},
              {"customer", "Ган"},
              {"db_ref_no", "R1"}})},
      {tvxaUpsellTransactionView, account + "&MainPkgID=TV-3&Amount=29700&Month=3",
       "tvxa/upsell_transaction.html",
       Value({{"cardno", "10203040"},
              {"phone_no", "88119900"},
              {"main_pkid", "TV-3"},
              {"amount", "29700"},
              {"month", "3"},
              {"db_ref_no", "R1"},
              {"customer", "Ган"},
              {"glTour", "kiosk"}})},
      {tvxaLeasingTransactionView, account + "&Amount=15000&Month=1",
       "tvxa/leasing_transaction.html",
       Value({{"cardno", "10203040"},
              {"phone_no", "88119900"},
              {"main_pkid", ""},
              {"amount", "15000"},
              {"month", "1"},
              {"db_ref_no", "R1"},
              {"customer", "Ган"},
              {"glTour", "kiosk"}})},
  };
  for (const Case& c : cases) {
    const http::Response page = call(c.handler, c.form, "application/x-www-form-urlencoded");
    EXPECT_EQ(rendered_template(page), c.page);
    // The whole data object is compared, so a field added to a page has to be added to its case as
    // well.
    EXPECT_EQ(rendered_data(page), c.data) << c.page;
    // One unknown field turns a valid form into an HTTP 500, and the body must name that field.
    const http::Response broken =
        call(c.handler, c.form + "&Unknown=1", "application/x-www-form-urlencoded");
    EXPECT_EQ(broken.status, 500) << c.page;
    EXPECT_NE(broken.body.find("Unknown"), std::string::npos) << broken.body;
  }
  EXPECT_TRUE(logged("***tvxaLeasingChoseView"));
}

}  // namespace
}  // namespace zk
