// Package upgrade: the additional deposit charged by card or paid by QR, the free upgrade without a
// sale, the service name as the confirmation's text, and the offer reaching the product page.
#include <gtest/gtest.h>

#include <string>

#include "zerova/upsell_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::kApprovedSale;
using fake::ShownSale;
using fake::Value;

// Equals the db_ref_no inside kApprovedSale, so the request and the terminal's reply speak of the
// same sale. fresh_reference never returns it.
constexpr const char* kReference = "20240501120000";
constexpr const char* kService = "Багц Ахиулах";

// An upgrade request as the page posts it, from PP10 to PP25. `amount` decides whether money is
// taken at all, with "0" meaning no sale, while `deposit` is the sum charged: Upgrade("5000",
// "3000") charges 3000.
Value Upgrade(const std::string& amount, const std::string& deposit) {
  return {{"msisdn", "99110001"}, {"amount", amount},     {"deposit_amount", deposit},
          {"upsell_amount", "0"}, {"old_prodid", "PP10"}, {"new_prodid", "PP25"},
          {"vattype", ""},        {"vatregno", ""},       {"entrno", "3001245"},
          {"id", kReference}};
}

using UpsellTest = fake::ZerovaTest;

// Follows one paid upgrade through its stages: the card sale on the device, the operator's command
// carrying that sale, the answer to the page, the confirmation to the device and the final journal
// state.
TEST_F(UpsellTest, CardChargesTheDepositDifferenceAndConfirmsWithTheServiceName) {
  const Value upgraded = answer(call(ajaxZerovaUpSellView, Upgrade("5000", "3000").dump()));

  const auto sales = device_commands("doSaleTransaction");
  ASSERT_EQ(sales.size(), 1u);
  // The terminal is asked for the 3000 of deposit_amount, not the 5000 of amount, and the
  // request's id travels as db_ref_no.
  EXPECT_EQ(sales[0]["service_params"],
            (Value{{"amount", "3000"}, {"db_ref_no", kReference}, {"vatps_bill_type", "1"}}));
  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["cmd"], "upsell");
  EXPECT_EQ(commands[0]["old_prodid"], "PP10");
  EXPECT_EQ(commands[0]["new_prodid"], "PP25");
  // The operator receives the device's reply whole, with its status wrapper and full card number;
  // the page's copy, checked below, is the inner response with the number masked.
  EXPECT_EQ(commands[0]["payment_lines"], Value::array({Value::parse(kApprovedSale)}));
  EXPECT_EQ(upgraded["has_txn"], true);
  const Value& vat = upgraded["vatresponse"];
  EXPECT_EQ(vat["service_name"], kService);
  EXPECT_EQ(vat["phone_no"], "99110001");
  EXPECT_EQ(vat["entrno"], "3001245");
  // The total is the deposit from the request, although the canned terminal reply says 5000.
  EXPECT_EQ(vat["total_amount"], "3000");
  EXPECT_EQ(vat["kiosk_name"], "Киоск 7");
  EXPECT_EQ(vat["bankTransactions"], Value::array({ShownSale()}));
  const auto confirmations = device_commands("confirmSaleCompleted");
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0]["service_params"]["ddtd"], kService);
  // The trace number is taken from the terminal's reply, which ties the confirmation to that sale.
  EXPECT_EQ(confirmations[0]["service_params"]["trace_no"], "000123");
  EXPECT_FALSE(confirmations[0]["service_params"].contains("prg_name"));
  ASSERT_EQ(journal().size(), 1u);
  EXPECT_EQ(journal()[0].state, JournalState::Confirmed);
}

TEST_F(UpsellTest, NoAmountUpgradesWithoutAnySale) {
  // Both the card and the QR handler must skip payment when the amount is "0", even though the
  // deposit still says 3000.
  for (auto* handler : {ajaxZerovaUpSellView, ajaxPassUpSellView}) {
    const Value upgraded = answer(call(handler, Upgrade("0", "3000").dump()));
    EXPECT_EQ(upgraded["code"], "000");
    EXPECT_FALSE(upgraded.contains("has_txn"));
    EXPECT_FALSE(upgraded.contains("bankTransactions"));
    // Fatal on purpose: back() on an empty list below would be undefined behaviour.
    ASSERT_FALSE(operator_commands().empty());
    EXPECT_EQ(operator_commands().back()["cmd"], "upsell");
    EXPECT_FALSE(operator_commands().back().contains("payment_lines"));
  }
  // The fake operator keeps its requests across the loop, so two means exactly one command from
  // each handler.
  EXPECT_EQ(operator_commands().size(), 2u);
  // Without a name this lists every device command, so it rules out a confirmation as well as a
  // sale.
  EXPECT_TRUE(device_commands().empty());
  EXPECT_TRUE(journal().empty());
}

TEST_F(UpsellTest, QrUpgradeCarriesThePaidSaleAndConfirmsItsTrace) {
  Value inquiry = Value::parse(kApprovedSale);
  // Differs from the 000123 of the canned card sale, so the confirmation checked at the end can
  // only have taken its trace from this inquiry.
  inquiry["response"]["trace_no"] = "000777";
  // The QR sale has to be created and its inquiry answered before the upgrade is requested. Its
  // amount matches the deposit of 3000.
  pay_by_qr("3000", inquiry);
  Value request = Upgrade("3000", "3000");
  request["saleresp"] = inquiry;

  const Value upgraded = answer(call(ajaxPassUpSellView, request.dump()));

  // Filtered by name because pay_by_qr has already sent device commands of its own.
  EXPECT_TRUE(device_commands("doSaleTransaction").empty());
  const Value command = operator_commands().back();
  EXPECT_EQ(command["cmd"], "upsell");
  EXPECT_EQ(command["payment_lines"], Value::array({inquiry}));
  EXPECT_EQ(upgraded["has_txn"], true);
  EXPECT_EQ(upgraded["vatresponse"]["service_name"], kService);
  const auto confirmations = device_commands("confirmSaleCompleted");
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0]["service_params"]["trace_no"], "000777");
  EXPECT_EQ(confirmations[0]["service_params"]["ddtd"], kService);
}

TEST_F(UpsellTest, MalformedBodyAnswersU004) {
  for (auto* handler : {ajaxZerovaUpSellView, ajaxPassUpSellView}) {
    // The body breaks off before it is valid JSON. The failure is reported inside the answer,
    // under HTTP status 200, and nothing is sent to the operator or the device.
    const http::Response response = call(handler, "{not json");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(answer(response)["response"]["response_code"], "U004");
  }
  EXPECT_TRUE(operator_commands().empty());
  EXPECT_TRUE(device_commands().empty());
}

// Runs three failures in one journal, each further along than the last: the card is declined, the
// operator refuses, the operator fails. Replies set for a command replace the earlier ones, so the
// order of the steps matters.
TEST_F(UpsellTest, FailuresAfterTheChargeSendNoConfirmation) {
  // Declined card: the operator never hears of it.
  answer_device("doSaleTransaction",
                fake::json(200, R"({"status":false,"response":{"response_code":"051"}})"));
  EXPECT_EQ(answer(call(ajaxZerovaUpSellView,
                        Upgrade("5000", "3000").dump()))["response"]["response_code"],
            "051");
  // Holds only at this point, since the later steps do reach the operator.
  EXPECT_TRUE(operator_commands().empty());
  EXPECT_EQ(journal().back().state, JournalState::SaleDeclined);

  // The operator refuses after the charge: its code reaches the page, the sale stays unconfirmed.
  answer_device("doSaleTransaction", fake::json(200, kApprovedSale));
  // The same reference can be charged again here because the declined sale took no money.
  answer_operator("upsell", fake::json(200, R"({"code":"021","msg":"refused","id":"x"})"));
  const Value refused = answer(call(ajaxZerovaUpSellView, Upgrade("5000", "3000").dump()));
  EXPECT_EQ(refused["code"], "021");
  // The page still learns that a card transaction took place, even though the upgrade was refused.
  EXPECT_EQ(refused["has_txn"], true);
  EXPECT_EQ(journal().back().state, JournalState::OperatorAnswered);

  // Another sale, where the operator cannot be reached after the charge: the error form.
  answer_operator("upsell", fake::json(500, "{}"));
  Value another = Upgrade("5000", "3000");
  // The sale before this one took money under kReference, and the journal refuses a second card
  // sale on such a reference, so this step needs a new one.
  another["id"] = fresh_reference();
  EXPECT_EQ(answer(call(ajaxZerovaUpSellView, another.dump()))["response"]["response_code"],
            "U002");
  // Device requests accumulate through the test, so this one check covers all three failures.
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
}

TEST_F(UpsellTest, ProductPageGetsTheOfferOrTheRefusal) {
  const std::string form = "DbRefNo=R1&ProdID=PP10&ProdName=Smart10&Msisdn=99110001";
  answer_operator("get-upsell-prod",
                  fake::json(200, R"({"code":"000","id":"R1","prodcd":"PP10","entrno":"3001245",)"
                                  R"("prods":[{"prodcd":"PP25","prodname":"Smart25",)"
                                  R"("data-package":"25GB","diff-deposit":"3000",)"
                                  R"("deposit":"50000"}]})"));
  const http::Response page =
      call(zerovaUpSellActionView, form, "application/x-www-form-urlencoded");
  EXPECT_EQ(rendered_template(page), "zerova/upsell_action.html");
  const Value offered = rendered_data(page);
  EXPECT_EQ(offered["code"], "000");
  EXPECT_EQ(offered["prodid"], "PP10");
  // The name comes from the form, as the operator's reply has none for the current product; entrno
  // is the reverse, present only in the reply.
  EXPECT_EQ(offered["prodname"], "Smart10");
  EXPECT_EQ(offered["entrno"], "3001245");
  ASSERT_EQ(offered["prods"].size(), 1u);
  EXPECT_EQ(offered["prods"][0]["prodcd"], "PP25");
  EXPECT_EQ(offered["prods"][0]["diff-deposit"], "3000");
  // The whole command is compared: DbRefNo becomes id, and the form's product fields are not sent.
  EXPECT_EQ(operator_commands().back(),
            (Value{{"cmd", "get-upsell-prod"}, {"msisdn", "99110001"}, {"id", "R1"}}));

  answer_operator("get-upsell-prod",
                  fake::json(200, R"({"code":"010","msg":"prepaid","id":"R1"})"));
  // A refusal still renders data for the page, with the operator's code and message and no product
  // list.
  const Value refused =
      rendered_data(call(zerovaUpSellActionView, form, "application/x-www-form-urlencoded"));
  EXPECT_EQ(refused["code"], "010");
  EXPECT_EQ(refused["msg"], "prepaid");
  EXPECT_FALSE(refused.contains("prods"));
}

TEST_F(UpsellTest, PaymentPageCarriesTheChosenProductOrRefusesAStrangeForm) {
  // ProdCd is the chosen product, PP25, and ProdID the current one, PP10; DiffDepositFee reaches
  // the template as diff_deposit.
  const http::Response page = call(zerovaUpSellTransactionView,
                                   "DbRefNo=R1&ProdName=Smart25&Msisdn=99110001&ProdCd=PP25"
                                   "&EntrNo=3001245&ProdID=PP10&DiffDepositFee=3000",
                                   "application/x-www-form-urlencoded");
  EXPECT_EQ(rendered_template(page), "zerova/upsell-transaction.html");
  const Value data = rendered_data(page);
  EXPECT_EQ(data["diff_deposit"], "3000");
  EXPECT_EQ(data["prodcd"], "PP25");
  EXPECT_EQ(data["prodid"], "PP10");
  EXPECT_EQ(data["prodname"], "Smart25");

  // Colour is no field of this form, so the request ends in a 500 whose body names it.
  const http::Response broken = call(zerovaUpSellTransactionView, "Msisdn=99110001&Colour=red",
                                     "application/x-www-form-urlencoded");
  EXPECT_EQ(broken.status, 500);
  EXPECT_NE(broken.body.find("Colour"), std::string::npos) << broken.body;
}

}  // namespace
}  // namespace zk
