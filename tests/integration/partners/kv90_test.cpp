// IP phone: the creation of a number (card, QR, free with a coupon) over the payment order, the
// coupon check's reference, the card page's product type and the pages' carried form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.hpp"
#include "partners/kv90_views.hpp"
#include "support/startup.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::kApprovedSale;
using fake::ShownSale;
using fake::Value;

// Runs the IP phone handlers against a fake device and a fake operator, following a number's
// creation from payment to confirmation. A paid creation charges a card or takes a paid QR
// inquiry, sends the sale to the operator, and confirms it to the device once the operator
// accepts. A free creation goes straight to the operator. The other tests cover the coupon check
// and the data the pages render. This reference is the default request id and also that of the QR
// inquiry.
constexpr const char* kReference = "20240501120000";
// The confirmation must carry this value as "ddtd" when the operator gives the fixture's paid
// answer.
constexpr const char* kBill = "000263541202405011200000";
constexpr const char* kForm = "application/x-www-form-urlencoded";

// The page's creation request; the page may send any "isforeign".
Value Creation(const std::string& numberfee = "30000") {
  // The fees add up to the charge: 30000 for the number and 10000 for the card make 40000. The two
  // zero fees and the empty card deposit add nothing.
  return {{"company", "kv90"},          {"prg_name", "Lumivo"},
          {"isforeign", "Y"},           {"msisdn", "77080808"},
          {"couponcode", ""},           {"regno", "УБ90010112"},
          {"grade", "silver"},          {"productid", "zoriruv_kv90"},
          {"cardtype", "K1"},           {"numberfee", numberfee},
          {"prod_installfee", "0"},     {"prod_depositfee", "0"},
          {"card_installfee", "10000"}, {"card_depositfee", ""},
          {"id", kReference},           {"email", "bat@example.mn"},
          {"o_name", "Дорж"},           {"o_phone", "99112233"}};
}

// A coupon number with a free card: nothing to pay.
Value FreeCreation() {
  // Number fee 0 and, below, card fee 0 bring the total to 0, which selects the path without
  // payment.
  Value free = Creation("0");
  free["productid"] = "zoriruv_coupon";
  free["card_installfee"] = "0";
  free["couponcode"] = "KV90GIFT";
  return free;
}

// The paid inquiry a QR creation brings with it. Its amount equals the 40000 total of `Creation()`
// and its reference equals that request's id, so change them together.
const Value kInquiry = {{"status", true},
                        {"response",
                         {{"db_ref_no", kReference},
                          {"trace_no", "000777"},
                          {"amount", "40000"},
                          {"response_code", "000"},
                          {"response_msg", "PAID"},
                          {"merchant_name", "ZEROVA KIOSK"},
                          {"model", "PASS QR"},
                          {"operation", "QR SALE"},
                          {"term_app_name", "HLV POS"},
                          {"version", "2.4.1"}}}};

class KV90Test : public fake::ZerovaTest {
 protected:
  void SetUp() override {
    ZerovaTest::SetUp();
    // The default is an operator that accepts the creation. A test that needs another outcome
    // scripts the same command again.
    answer_operator("newnumber", fake::json(200, fake::kPaidAnswer));
  }
};

TEST_F(KV90Test, PaidCreationForcesTheServiceValuesAndConfirmsInEveryMode) {
  // The loop changes the global mode, so the starting one is kept and put back at the end.
  const std::string mode = Startup()->Tour;
  struct Case {
    std::string kioskMode;
    bool qr;
  };
  for (const Case& c : std::vector<Case>{{"kiosk", false}, {"true", false}, {"true", true}}) {
    SCOPED_TRACE(c.kioskMode + (c.qr ? " QR" : " card"));
    test::UseKioskMode(c.kioskMode);
    // A QR payment goes by the reference of its paid inquiry; each card sale has its own.
    const std::string reference = c.qr ? kReference : fresh_reference();
    Value request = Creation();
    request["id"] = reference;
    if (c.qr) {
      // The inquiry is set up with the fixture before the creation is posted, and the same inquiry
      // then travels in the request as "saleresp".
      pay_by_qr("40000", kInquiry);
      request["saleresp"] = kInquiry;
    }
    // Device commands pile up over the rounds, so the count beforehand shows that this round adds
    // exactly one confirmation.
    const std::size_t confirmedBefore = device_commands("confirmSaleCompleted").size();
    const Value created = answer(
        call(c.qr ? ajaxPassKV90CreateNumberView : ajaxKV90CreateNewNumberView, request.dump()));
    // The sale expected at the operator is the inquiry itself for QR, and the device's approved
    // sale for a card.
    const Value sale = c.qr ? kInquiry : Value::parse(kApprovedSale);

    if (!c.qr) {
      // Only the "kiosk" mode sells with doSaleTransaction.
      const char* saleCommand = c.kioskMode == "kiosk" ? "doSaleTransaction" : "processTxn";
      // The amount is worked out from the fees in the request: 30000 + 0 + 0 + 10000, with the
      // empty deposit as 0, gives "40000".
      EXPECT_EQ(device_commands(saleCommand).back()["service_params"],
                Value({{"amount", "40000"},
                       {"db_ref_no", reference},
                       {"vatps_bill_type", "1"},
                       {"prg_name", "Lumivo"}}));
    }
    const Value command = operator_commands().back();
    EXPECT_EQ(command["cmd"], "newnumber");
    // The page sent "Y", so this proves the value is forced and not copied.
    EXPECT_EQ(command["isforeign"], "N");
    EXPECT_EQ(command["company"], "kv90");
    // The request holds an empty coupon code, which is left out of the command and not sent as "".
    EXPECT_FALSE(command.contains("couponcode"));
    // The sale is passed on whole, as the single payment line.
    EXPECT_EQ(command["payment_lines"], Value::array({sale}));

    EXPECT_EQ(created["has_txn"], true);
    const Value& vat = created["vatresponse"];
    EXPECT_EQ(vat["phone_no"], "77080808");
    EXPECT_EQ(vat["service_name"], "KV90 Шинэ дугаар");
    EXPECT_EQ(vat["kiosk_name"], "Киоск 7");
    EXPECT_FALSE(vat.contains("install_fee"));
    EXPECT_FALSE(vat.contains("deposit_fee"));
    ASSERT_EQ(vat["bankTransactions"].size(), 1u);
    // The trace number ties the receipt's transaction to the sale that was paid.
    EXPECT_EQ(vat["bankTransactions"][0]["trace_no"], sale["response"]["trace_no"]);
    if (!c.qr) {
      EXPECT_EQ(vat["bankTransactions"][0], ShownSale());
    }

    const auto confirmations = device_commands("confirmSaleCompleted");
    ASSERT_EQ(confirmations.size(), confirmedBefore + 1);
    // The confirmation joins both sides: reference and trace number come from the sale, "ddtd"
    // from the operator's answer. It can therefore only be built after the operator has replied.
    EXPECT_EQ(confirmations.back()["service_params"],
              Value({{"db_ref_no", reference},
                     {"trace_no", sale["response"]["trace_no"]},
                     {"ddtd", kBill},
                     {"is_vatps", "false"},
                     {"prg_name", "Lumivo"}}));
    EXPECT_EQ(journal().back().state, JournalState::Confirmed);
  }
  test::UseKioskMode(mode);
  // This request id is the fixed reference, which the QR round used; the card rounds had fresh
  // ones.
  EXPECT_TRUE(
      logged("Info SendRequestZerovaAPI :\n\tCMD: newnumber\n\tMsisdn: 77080808"
             "\n\tReq-ID: 20240501120000"));
}

TEST_F(KV90Test, FreeCreationNamesTheCouponAndTakesNoPayment) {
  answer_operator("newnumber", fake::json(200, R"({"code":"000","id":"x","vatresult":"000",)"
                                               R"("vatresponse":{"billId":"B1"}})"));
  const Value created = answer(call(ajaxKV90CreateNewNumberView, FreeCreation().dump()));

  // With nothing to pay the device is not contacted at all, neither for a sale nor for a
  // confirmation.
  EXPECT_TRUE(device_commands().empty());
  ASSERT_EQ(operator_commands().size(), 1u);
  const Value command = operator_commands()[0];
  EXPECT_EQ(command["isforeign"], "N");
  EXPECT_EQ(command["couponcode"], "KV90GIFT");
  // No payment was made, so the command has no payment lines, and below the answer has no
  // "has_txn".
  EXPECT_FALSE(command.contains("payment_lines"));
  EXPECT_FALSE(created.contains("has_txn"));
  const Value& vat = created["vatresponse"];
  // The receipt data names the coupon that took the place of a payment.
  EXPECT_EQ(vat["code"], "KV90GIFT");
  EXPECT_EQ(vat["phone_no"], "77080808");
  EXPECT_EQ(vat["service_name"], "KV90 Шинэ дугаар");
  EXPECT_EQ(vat["kiosk_name"], "Киоск 7");
  EXPECT_EQ(vat["billId"], "B1");
  // One transaction entry is still present without a payment, but it has no trace number.
  ASSERT_EQ(vat["bankTransactions"].size(), 1u);
  EXPECT_FALSE(vat["bankTransactions"][0].contains("trace_no"));
  // The journal gets no entry because no sale took place.
  EXPECT_TRUE(journal().empty());
  EXPECT_TRUE(
      logged("Info SendRequestZerovaAPI Free :\n\tCMD: newnumber\n\tMsisdn: 77080808"
             "\n\tReq-ID: 20240501120000\n\tCouponCode: KV90GIFT"));
}

TEST_F(KV90Test, FailuresLeaveTheSaleUnconfirmed) {
  // Declined card: answered as the sale, the operator never hears of it.
  answer_device("doSaleTransaction",
                fake::json(200, R"({"status":false,"response":{"response_code":"051"}})"));
  EXPECT_EQ(
      answer(call(ajaxKV90CreateNewNumberView, Creation().dump()))["response"]["response_code"],
      "051");
  EXPECT_TRUE(operator_commands().empty());

  // Refused after the charge, and an operator that cannot be reached: no confirmation either way.
  answer_device("doSaleTransaction", fake::json(200, kApprovedSale));
  answer_operator("newnumber", fake::json(200, R"({"code":"014","msg":"taken","id":"x"})"));
  EXPECT_EQ(answer(call(ajaxKV90CreateNewNumberView, Creation().dump()))["code"], "014");
  // The refusal still counts as an answer, so the journal entry stops at this state and does not
  // reach Confirmed.
  EXPECT_EQ(journal().back().state, JournalState::OperatorAnswered);
  answer_operator("newnumber", fake::json(502, "down"));
  // Status 502 is not passed on as it came: the page gets the error form, recognised by its
  // "response" member.
  EXPECT_TRUE(answer(call(ajaxKV90CreateNewNumberView, Creation().dump())).contains("response"));
  // Covers every attempt above: the declined sale, the refusal and the unreachable operator.
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());

  // The free path's operator failure is the error form; a body that does not decode is a 400.
  EXPECT_TRUE(
      answer(call(ajaxKV90CreateNewNumberView, FreeCreation().dump())).contains("response"));
  EXPECT_EQ(call(ajaxKV90CreateNewNumberView, "{not json").status, 400);
  // "[]" is valid JSON but not an object, and is refused like broken text.
  EXPECT_EQ(call(ajaxPassKV90CreateNumberView, "[]").status, 400);
}

TEST_F(KV90Test, CouponCheckKeepsTheReferenceAndMakesOneWhenMissing) {
  answer_operator("check-coupon", fake::json(200, R"({"code":"000","msisdn":"77080808",)"
                                                  R"("msg":"ok","id":"theirs"})"));
  // The operator answers with the id "theirs", yet the page gets back the id it sent.
  EXPECT_EQ(answer(call(kv90AjaxCouponCodeView,
                        R"({"msisdn":"77080808","couponcode":"KV90GIFT","id":"mine"})"))["id"],
            "mine");
  const Value made = answer(call(kv90AjaxCouponCodeView, R"({"couponcode":"KV90GIFT"})"));
  const std::string id = made["id"];
  // A generated id is 14 digits long, the same shape as "20240501120000".
  EXPECT_EQ(id.size(), 14u);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  // The operator receives the same generated id that the page is given, and the missing number is
  // sent as "".
  EXPECT_EQ(
      operator_commands().back(),
      Value({{"cmd", "check-coupon"}, {"msisdn", ""}, {"couponcode", "KV90GIFT"}, {"id", id}}));
  // Unlike the creation routes, which answer 400, the coupon check answers an undecodable body
  // with the U001 form.
  EXPECT_EQ(answer(call(kv90AjaxCouponCodeView, "{bad"))["response"]["response_code"], "U001");
}

TEST_F(KV90Test, CardPageSellsIpPhoneNumbersWhateverTheFormCarried) {
  // "descr" is a string that itself holds JSON. The page data must offer it parsed, as
  // "descr_json".
  answer_operator(
      "newnumber-cards",
      fake::json(200, R"({"code":"000","id":"1","cards":[{"card_cd":"K1",)"
                      R"("amount":"30000","grade":"silver","descr":"{\"unit\":\"5000\"}"}]})"));
  const std::string form =
      "ProdType=pps&ProdCd=zoriruv_kv90&Msisdn=77080808&DbRefNo=R1&CouponCode=C&XypInfo={}";
  const http::Response shown = call(kv90NewNumberCardSelectView, form, kForm);
  EXPECT_EQ(rendered_template(shown), "kv90/new_number/card_select.html");
  const Value data = rendered_data(shown);
  // The page shows "kv90" although the form posted "pps".
  EXPECT_EQ(data["prodtype"], "kv90");
  EXPECT_EQ(data["couponcode"], "C");
  EXPECT_EQ(data["cards"][0]["descr_json"]["unit"], "5000");
  EXPECT_EQ(data["cards"][0]["grade"], "silver");
  // The operator, in contrast, is sent the posted "pps". Fields the form lacks go out as "", and
  // "cardTypes" as null.
  EXPECT_EQ(operator_commands().back(), Value({{"cmd", "newnumber-cards"},
                                               {"prodcd", "zoriruv_kv90"},
                                               {"msisdn", "77080808"},
                                               {"ispromo", ""},
                                               {"cardTypes", nullptr},
                                               {"campaignCode", ""},
                                               {"prodtype", "pps"},
                                               {"id", "R1"}}));

  answer_operator("newnumber-cards", fake::json(200, R"({"code":"030","id":"1"})"));
  // A refusal by the operator still renders the page, only without the "cards" key.
  EXPECT_FALSE(rendered_data(call(kv90NewNumberCardSelectView, form, kForm)).contains("cards"));
  EXPECT_EQ(call(kv90NewNumberCardSelectView, "Unknown=1", kForm).status, 500);
}

TEST_F(KV90Test, ContractPagesSumTheFeesAndCarryThePostedTotal) {
  // Names match the form's members without regard to case; "" and "x" count 0.
  const std::string form =
      "Msisdn=77080808&prodinstallfee=0&ProdDepositFee=&CardInstallFee=10000&carddepositfee=x"
      "&NumberAmount=30000&Grade=silver&TotalAmount=123&Email=a@b.mn";
  const http::Response page = call(kv90NewNumberOtherInfoView, form, kForm);
  ASSERT_EQ(page.status, 200) << page.body;
  const Value other = rendered_data(page);
  // Computed from the fees: 0 + 0 (empty) + 10000 + 0 ("x") + 30000 = 40000, as a number. The
  // posted total of 123 is ignored here.
  EXPECT_EQ(other["total_amount"], 40000);
  EXPECT_EQ(other["number_amount"], "30000");
  EXPECT_EQ(other["grade"], "silver");
  EXPECT_EQ(other["email"], "a@b.mn");
  const Value paying = rendered_data(call(kv90NewNumberTransactionView, form, kForm));
  // The transaction page does no sum: it carries the posted total on as text.
  EXPECT_EQ(paying["total_amount"], "123");
  EXPECT_EQ(paying["glTour"], Startup()->Tour);
  // The same form goes to all three pages, but this one does not hand the email on.
  EXPECT_FALSE(rendered_data(call(kv90NewNumberPersonalInfoView, form, kForm)).contains("email"));
}

TEST_F(KV90Test, UnitTransactionCarriesTheUnitForm) {
  const http::Response page =
      call(kv90UnitTransactionView,
           "Phone=77080001&Action=unit-charge&Amount=5000&DbRefNo=R1&EntrNo=7", kForm);
  EXPECT_EQ(rendered_template(page), "kv90/unit_transaction.html");
  // The comparison covers the whole context, so the posted "Action" must not show up in it.
  EXPECT_EQ(rendered_data(page), Value({{"phone", "77080001"},
                                        {"amount", "5000"},
                                        {"db_ref_no", "R1"},
                                        {"entrno", "7"},
                                        {"glTour", Startup()->Tour}}));
}

}  // namespace
}  // namespace zk
