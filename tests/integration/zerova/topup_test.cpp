// Top-ups and dealer top-ups over the payment order, their lookups and the transaction page choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zerova/topup_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::kApprovedSale;
using fake::ShownSale;
using fake::Value;

constexpr const char* kReference = "20240501120000";
// The ddtd expected when a plain top-up is confirmed; dealer top-ups are confirmed with a fixed
// text in its place.
constexpr const char* kBill = "000263541202405011200000";

// A QR inquiry answer as the page passes it on.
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

// The company picks the service name, and an empty prg_name means that no sale program is sent.
// The entrno is returned to the page in vatresponse and is not part of the operator command.
Value TopUp(const std::string& company, const std::string& prg_name = "") {
  return {{"msisdn", "85110001"}, {"prg_name", prg_name}, {"amount", "5000"},
          {"id", kReference},     {"vattype", "C"},       {"vatregno", "2654323"},
          {"entrno", "5002001"},  {"company", company}};
}

// It has no VAT members and no company: the handler sets the VAT type itself and the service name
// is fixed.
Value DealerTopUp() {
  return {{"msisdn", "85110003"}, {"amount", "50000"}, {"entrno", "5002003"}, {"id", kReference}};
}

class TopUpTest : public fake::ZerovaTest {
 protected:
  void SetUp() override {
    ZerovaTest::SetUp();
    // The default is a success, so the dealer tests run through to confirmation; the failure test
    // replaces it with a refusal.
    answer_operator(
        "dealer-charge",
        fake::json(200, R"({"code":"000","msg":"Амжилттай","id":"x","vatresult":"000"})"));
  }
};

// Follows one payment through its steps: the card is charged, the operator gets the charge with
// that sale as its payment line, the device gets the confirmation, and the journal entry ends as
// Confirmed.
TEST_F(TopUpTest, CardTopUpRunsTheOrder) {
  const Value paid = answer(call(ajaxChargeView, TopUp("kv90", "Lumivo").dump()));

  const auto sales = device_commands("doSaleTransaction");
  ASSERT_EQ(sales.size(), 1u);
  // The bill type sent to the device is "1" for this request with vattype "C", and also for the
  // dealer top-up with "P", so it does not follow the VAT type.
  EXPECT_EQ(sales[0]["service_params"], Value({{"amount", "5000"},
                                               {"db_ref_no", kReference},
                                               {"vatps_bill_type", "1"},
                                               {"prg_name", "Lumivo"}}));
  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 1u);
  // The exact comparison shows what stays in the kiosk: company, prg_name and entrno are in the
  // request but not in the operator command.
  EXPECT_EQ(commands[0], Value({{"cmd", "charge"},
                                {"msisdn", "85110001"},
                                {"amount", "5000"},
                                {"vattype", "C"},
                                {"vatregno", "2654323"},
                                {"id", kReference},
                                {"payment_lines", Value::array({Value::parse(kApprovedSale)})}}));
  const auto confirmations = device_commands("confirmSaleCompleted");
  ASSERT_EQ(confirmations.size(), 1u);
  // The trace number is not in the page's request; it comes with the sale. is_vatps is the string
  // "false", not a boolean, and a boolean would fail the comparison.
  EXPECT_EQ(confirmations[0]["service_params"], Value({{"db_ref_no", kReference},
                                                       {"trace_no", "000123"},
                                                       {"ddtd", kBill},
                                                       {"is_vatps", "false"},
                                                       {"prg_name", "Lumivo"}}));
  const Value& vat = paid["vatresponse"];
  EXPECT_EQ(vat["phone_no"], "85110001");
  EXPECT_EQ(vat["entrno"], "5002001");
  EXPECT_EQ(vat["total_amount"], "5000");
  EXPECT_EQ(vat["kiosk_name"], "Киоск 7");
  EXPECT_EQ(vat["bankTransactions"], Value::array({ShownSale()}));
  const auto entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, JournalState::Confirmed);
  // The entry records the endpoint's path and the same service name that the page is shown, so a
  // sale can be traced from the journal alone.
  EXPECT_EQ(entries[0].sale.endpoint, "/zerova/ajax/charge");
  EXPECT_EQ(entries[0].sale.service, "KV90 нэгж");
}

TEST_F(TopUpTest, ServiceNameFollowsTheCompanyOrTheTouristPage) {
  // Handlers are plain functions, so one table can drive several endpoints through the same
  // checks.
  struct Case {
    void (*handler)(http::Context&);
    Value request;
    std::string service_name;
  };
  Value tourist = TopUp("Zerova");
  // The company stays "Zerova" here, yet "Prepaid top-up" is expected: on this handler the posted
  // service_name wins over the name derived from the company.
  tourist["service_name"] = "Prepaid top-up";
  Value qr = TopUp("Zerova");
  qr["saleresp"] = kInquiry;
  const std::vector<Case> cases = {
      {ajaxChargeView, TopUp("Zerova"), "Zerova нэгж"},
      {ajaxChargeView, TopUp("kv90"), "KV90 нэгж"},
      {ajaxChargeView, TopUp("dalbo_internet"), "Далбо Интернэт нэгж"},
      {ajaxTestChargeView, tourist, "Prepaid top-up"},
      {ajaxSendChargeView, qr, "Zerova нэгж"},
  };
  for (const Case& c : cases) {
    // A QR payment goes by the reference of its paid inquiry; each card sale has its own.
    Value request = c.request;
    if (request.contains("saleresp"))
      pay_by_qr("5000", kInquiry);
    else
      request["id"] = fresh_reference();
    const Value paid = answer(call(c.handler, request.dump()));
    EXPECT_EQ(paid["vatresponse"]["service_name"], c.service_name) << c.request.dump();
    // The journal must hold the same name as the answer, since both describe one sale.
    EXPECT_EQ(journal().back().sale.service, c.service_name);
  }
}

TEST_F(TopUpTest, SaleProgramIsSentOnlyWhenGiven) {
  call(ajaxChargeView, TopUp("Zerova").dump());
  // An empty prg_name is left out altogether rather than sent as "", in the sale as well as in the
  // confirmation.
  EXPECT_FALSE(device_commands("doSaleTransaction")[0]["service_params"].contains("prg_name"));
  EXPECT_FALSE(device_commands("confirmSaleCompleted")[0]["service_params"].contains("prg_name"));
}

TEST_F(TopUpTest, DealerTopUpIsAlwaysPrivateAndConfirmedWithItsFixedText) {
  Value request = DealerTopUp();
  request["vattype"] = "C";  // not a member of the dealer request: ignored
  request["vatregno"] = "2654323";
  const Value paid = answer(call(ajaxDealerChargeView, request.dump()));

  EXPECT_EQ(device_commands("doSaleTransaction")[0]["service_params"],
            Value({{"amount", "50000"}, {"db_ref_no", kReference}, {"vatps_bill_type", "1"}}));
  // The VAT type is "P" although the request said "C", and the posted vatregno is gone: neither
  // member is taken from the page.
  EXPECT_EQ(operator_commands()[0],
            Value({{"cmd", "dealer-charge"},
                   {"msisdn", "85110003"},
                   {"amount", "50000"},
                   {"vattype", "P"},
                   {"id", kReference},
                   {"payment_lines", Value::array({Value::parse(kApprovedSale)})}}));
  EXPECT_EQ(device_commands("confirmSaleCompleted")[0]["service_params"],
            Value({{"db_ref_no", kReference},
                   {"trace_no", "000123"},
                   {"ddtd", "Zerova Dealer charge"},
                   {"is_vatps", "false"}}));
  EXPECT_EQ(paid["code"], "000");
  // A dealer answer carries its sale at the top level, because it has no vatresponse to put it in.
  EXPECT_EQ(paid["bankTransactions"], Value::array({ShownSale()}));
  EXPECT_FALSE(paid.contains("vatresponse"));
  // The text is compared with its line breaks and tabs, so a change to the log layout has to be
  // made here too.
  EXPECT_TRUE(
      logged("Info SendRequestZerovaAPI :\n\tCMD: dealer-charge\n\tMsisdn: 85110003"
             "\n\tVatType: P\n\tAmount: 50000\n\tReq-ID: 20240501120000"));
  EXPECT_EQ(journal()[0].sale.service, "Zerova МД цэнэглэлт");
}

TEST_F(TopUpTest, QrTopUpsAreConfirmedOnTheOperatorsSuccess) {
  struct Case {
    void (*handler)(http::Context&);
    Value request;
    std::string cmd;
    std::string ddtd;
  };
  const std::vector<Case> cases = {
      {ajaxSendChargeView, TopUp("Zerova"), "charge", kBill},
      {ajaxPassDealerChargeView, DealerTopUp(), "dealer-charge", "Zerova Dealer charge"},
  };
  // Each case takes a copy of the shared inquiry, so the reference written for one top-up does not
  // leak into the next.
  for (const Case& c : cases) {
    // A reference is paid once: each top-up is a QR sale of its own.
    Value inquiry = kInquiry;
    inquiry["response"]["db_ref_no"] = fresh_reference();
    Value request = c.request;
    // The request's id is read back from the inquiry, which keeps the paid reference and the
    // ordered one equal; the trace number stays "000777" in both cases.
    request["id"] = inquiry["response"]["db_ref_no"];
    request["saleresp"] = inquiry;
    // The paid amount is taken from the request, so it matches what is ordered: 5000 for the first
    // case and 50000 for the dealer.
    pay_by_qr(request["amount"], inquiry);
    const Value paid = answer(call(c.handler, request.dump()));
    EXPECT_EQ(paid["code"], "000") << c.cmd;
    const Value command = operator_commands().back();
    EXPECT_EQ(command["cmd"], c.cmd);
    EXPECT_EQ(command["payment_lines"], Value::array({inquiry}));
    // Confirmations pile up over the loop, so back() is the one that belongs to the current case.
    const Value confirm = device_commands("confirmSaleCompleted").back()["service_params"];
    EXPECT_EQ(confirm["trace_no"], "000777") << c.cmd;
    EXPECT_EQ(confirm["ddtd"], c.ddtd) << c.cmd;
    EXPECT_EQ(journal().back().sale.paymentMeans, PaymentMeans::QR);
    EXPECT_EQ(journal().back().state, JournalState::Confirmed);
  }
  // A QR top-up is already paid when it arrives, so no case may charge a card as well.
  EXPECT_TRUE(device_commands("doSaleTransaction").empty());
}

TEST_F(TopUpTest, DeclinedTopUpsNeverReachTheOperator) {
  const char* declined =
      R"({"status":true,"response":{"response_code":"51","response_msg":"NO FUNDS",)"
      R"("merchant_name":"","model":"","operation":"","term_app_name":"","version":""}})";
  answer_device("doSaleTransaction", fake::json(200, declined));
  struct Case {
    void (*handler)(http::Context&);
    Value request;
  };
  for (const Case& c : std::vector<Case>{{ajaxChargeView, TopUp("Zerova")},
                                         {ajaxTestChargeView, TopUp("Zerova")},
                                         {ajaxDealerChargeView, DealerTopUp()}})
    EXPECT_EQ(answer(call(c.handler, c.request.dump())), Value::parse(declined));
  EXPECT_TRUE(operator_commands().empty());
  for (const JournalEntry& entry : journal()) EXPECT_EQ(entry.state, JournalState::SaleDeclined);
  // Declined sales stay out of the unconfirmed list: it is for sales that were charged and still
  // lack a confirmation.
  EXPECT_TRUE(ListJournal(/*unconfirmedOnly=*/true).empty());
}

TEST_F(TopUpTest, OperatorFailureAfterTheSaleLeavesItUnconfirmed) {
  // Two kinds of failure after a charge: the plain top-up gets no usable answer, the dealer top-up
  // a clear refusal.
  answer_operator("charge", fake::json(503, "{}"));
  answer_operator("dealer-charge",
                  fake::json(200, R"({"code":"030","msg":"Диллер идэвхгүй","id":"x"})"));
  EXPECT_EQ(answer(call(ajaxChargeView, TopUp("Zerova").dump()))["response"]["response_code"],
            "U002");
  Value dealer = DealerTopUp();
  // The first sale was charged under the shared reference, so the dealer sale needs one of its
  // own.
  dealer["id"] = fresh_reference();
  const Value refused = answer(call(ajaxDealerChargeView, dealer.dump()));
  EXPECT_EQ(refused["code"], "030");
  // The refusal still shows the sale, since the card has been charged.
  EXPECT_EQ(refused["bankTransactions"].size(), 1u);
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
  const auto entries = ListJournal(/*unconfirmedOnly=*/true);
  ASSERT_EQ(entries.size(), 2u);
  // Entries come in the order of the sales. For the 503 the journal keeps the kiosk's own code
  // U002, for the refusal the code the operator gave.
  EXPECT_EQ(entries[0].operatorCode, "U002");
  EXPECT_EQ(entries[1].operatorCode, "030");
}

TEST_F(TopUpTest, CardLookupAlwaysTakesANewReferenceWhileTheDealerCheckKeepsThePages) {
  const char* cards =
      R"({"code":"000","msg":"Амжилттай","id":"OP","product":"Урьдчилсан","billtype":"prepaid",)"
      R"("cards":[{"isdays":"Y","isbonus":"N","amount":"2000","title":"2'000₮","desc":"2000 нэгж"}]})";
  answer_operator("card", fake::json(200, cards));
  // The operator's reply goes to the page as it came, so the id there is "OP" and not the
  // reference that was sent.
  EXPECT_EQ(answer(call(ajaxCardView, R"({"msisdn":"85110001","id":"OLD"})")), Value::parse(cards));
  call(ajaxCardView, R"({"msisdn":"85110001"})");
  // The four calls are matched by position below: commands 0 and 1 are the card lookups, 2 and 3
  // the dealer checks.
  call(ajaxDealerCheckView, R"({"msisdn":"85110003","id":"PAGE"})");
  call(ajaxDealerCheckView, R"({"msisdn":"85110003"})");

  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_EQ(commands[i]["cmd"], "card");
    const std::string id = commands[i]["id"];
    // A new reference is 14 digits long, like 20240501120000. The posted "OLD" would fail both
    // checks, which shows that it was replaced and not passed on.
    EXPECT_EQ(id.size(), 14u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  }
  EXPECT_EQ(commands[2], Value({{"cmd", "dealer-check"}, {"msisdn", "85110003"}, {"id", "PAGE"}}));
  // With no id posted, the dealer check sends an empty string and does not make up a reference.
  EXPECT_EQ(commands[3]["id"], "");
}

TEST_F(TopUpTest, LookupsAnswerUnreadableBodiesWithTheErrorForm) {
  for (const auto handler : {ajaxCardView, ajaxDealerCheckView}) {
    // The body is valid JSON, but msisdn is a number where text is expected, and that counts as
    // unreadable too. The status stays 200; the error is in the answer's code.
    const http::Response response = call(handler, R"({"msisdn":85110001})");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(answer(response)["response"]["response_code"], "U001");
  }
  EXPECT_TRUE(operator_api.requests().empty());
}

TEST_F(TopUpTest, TransactionPageIsChosenByTheAction) {
  struct Case {
    std::string form;
    std::string page;
  };
  // Only "dealer-charge" leads to the dealer page; "unit-charge", an empty action and a missing
  // one all give the ordinary page.
  const std::vector<Case> cases = {
      {"&Action=dealer-charge", "zerova/unit_dealer_transaction.html"},
      {"&Action=unit-charge", "zerova/unit_transaction.html"},
      {"&Action=", "zerova/unit_transaction.html"},
      {"", "zerova/unit_transaction.html"},
  };
  for (const Case& c : cases) {
    const http::Response page =
        call(zerovaUnitTransactionView, "Phone=85110003&Amount=50000&DbRefNo=R2&EntrNo=5" + c.form,
             "application/x-www-form-urlencoded");
    EXPECT_EQ(rendered_template(page), c.page) << c.form;
    // The exact comparison also shows that the action only selects the page and is not handed on
    // to it.
    EXPECT_EQ(rendered_data(page), Value({{"phone", "85110003"},
                                          {"amount", "50000"},
                                          {"db_ref_no", "R2"},
                                          {"entrno", "5"},
                                          {"glTour", "kiosk"}}));
  }
  const http::Response broken =
      call(zerovaUnitTransactionView, "Phone=1&Unknown=2", "application/x-www-form-urlencoded");
  // A field the form does not know fails the whole request, and the error body names that field.
  EXPECT_EQ(broken.status, 500);
  EXPECT_NE(broken.body.find("Unknown"), std::string::npos) << broken.body;
}

}  // namespace
}  // namespace zk
