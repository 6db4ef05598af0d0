// SIM restore and the PUK code: the ownership check in front of both, the restore paid by card, by
// QR or free over the payment order, and a PUK code that reaches the page and no log.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "core/globals.hpp"
#include "log/log.hpp"
#include "zerova/puk_code_views.hpp"
#include "zerova/restore_sim_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::kApprovedSale;
using fake::ShownSale;
using fake::Value;

// The value stands both as the request's "id" and as the device's db_ref_no, so the tests compare
// the two commands against one constant.
constexpr const char* kReference = "20240501120000";
constexpr const char* kPuk = "38492011";

// Only the amount varies between tests, and it decides the path: "5000" is charged before the
// operator is asked, while "0" goes straight to the operator.
Value Restore(const std::string& amount) {
  return {{"msisdn", "88110001"}, {"imsi", "428990123456011"}, {"amount", amount},
          {"entrno", "3001245"},  {"id", kReference},          {"vattype", "P"},
          {"vatregno", ""}};
}

// The regno goes out with the ownership check and with the price query, but not with the PUK
// command, which carries just the number and the reference.
Value Owner(const std::string& msisdn = "88110001") {
  return {{"msisdn", msisdn}, {"regno", "УБ90010112"}, {"id", kReference}};
}

// Every standard-logger line, debug lines included (a development build writes them there).
class LogCapture {
 public:
  LogCapture() {
    // The callback holds a bare this, so the object has to stay where it is for as long as the
    // output is installed.
    SetStdLogOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      text_ += std::string(line) + "\n";
    });
  }
  // The destructor body runs before the members are destroyed, so the callback is gone before the
  // mutex and text it writes to.
  ~LogCapture() { SetStdLogOutput(nullptr); }
  // Returns a copy made under the lock, so a line logged meanwhile cannot change the string a test
  // is searching.
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

class RestoreSimTest : public fake::ZerovaTest {
 protected:
  void SetUp() override {
    ZerovaTest::SetUp();
    // The base SetUp has to come first. This is just the default reply: a test replaces it by
    // calling answer_operator again for the same command.
    answer_operator("restoresim", fake::json(200, fake::kPaidAnswer));
  }
};

TEST_F(RestoreSimTest, PaidRestoreChargesOnlyAmountAndReferenceThenConfirms) {
  const Value restored = answer(call(ajaxRestoreSimView, Restore("5000").dump()));

  const auto sales = device_commands("doSaleTransaction");
  ASSERT_EQ(sales.size(), 1u);
  // Comparing the whole object also rejects additions: a bill type or program name, as top-ups
  // send them, would fail here.
  EXPECT_EQ(sales[0]["service_params"], (Value{{"amount", "5000"}, {"db_ref_no", kReference}}));
  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["cmd"], "restoresim");
  EXPECT_EQ(commands[0]["imsi"], "428990123456011");
  // The operator gets the device's answer whole, as a list of one payment. The saleresp member
  // belongs to the QR path, so a card restore must not have it.
  EXPECT_EQ(commands[0]["payment_lines"], Value::array({Value::parse(kApprovedSale)}));
  EXPECT_FALSE(commands[0].contains("saleresp"));
  EXPECT_EQ(restored["has_txn"], true);
  const Value& vat = restored["vatresponse"];
  EXPECT_EQ(vat["service_name"], "Сим сэргээх");
  EXPECT_EQ(vat["phone_no"], "88110001");
  EXPECT_EQ(vat["entrno"], "3001245");
  EXPECT_EQ(vat["total_amount"], "5000");
  EXPECT_EQ(vat["kiosk_name"], "Киоск 7");
  // The page gets the sale in its ShownSale() form, inside vatresponse, whereas the operator was
  // sent the parsed device answer itself.
  EXPECT_EQ(vat["bankTransactions"], Value::array({ShownSale()}));
  const auto confirmations = device_commands("confirmSaleCompleted");
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0]["service_params"]["ddtd"], "000263541202405011200000");
  EXPECT_FALSE(confirmations[0]["service_params"].contains("prg_name"));
  // One restore makes one journal entry, and its state moves to Confirmed once the operator has
  // accepted and the confirmation has gone out.
  ASSERT_EQ(journal().size(), 1u);
  EXPECT_EQ(journal()[0].state, JournalState::Confirmed);
}

// With the amount "0" the order skips the charge, so everything that comes from a sale is missing:
// payment_lines, has_txn, the confirmation and the journal entry.
TEST_F(RestoreSimTest, FreeRestoreTakesNoPayment) {
  const Value restored = answer(call(ajaxRestoreSimView, Restore("0").dump()));
  EXPECT_EQ(restored["code"], "000");
  EXPECT_FALSE(restored.contains("has_txn"));
  ASSERT_EQ(operator_commands().size(), 1u);
  EXPECT_FALSE(operator_commands().back().contains("payment_lines"));
  EXPECT_EQ(operator_commands().back()["cmd"], "restoresim");
  EXPECT_TRUE(device_commands().empty());
  EXPECT_TRUE(journal().empty());
}

TEST_F(RestoreSimTest, QrRestoreCarriesThePaidSaleAndConfirmsItsTrace) {
  Value inquiry = Value::parse(kApprovedSale);
  // The trace number is changed so that the confirmation below can be traced to this inquiry and
  // not to a stock card sale.
  inquiry["response"]["trace_no"] = "000777";
  pay_by_qr("5000", inquiry);
  Value request = Restore("5000");
  // The same value went to pay_by_qr, so the request carries the very sale that was set up as
  // paid.
  request["saleresp"] = inquiry;

  const Value restored = answer(call(ajaxPassRestoreSimView, request.dump()));

  EXPECT_TRUE(device_commands("doSaleTransaction").empty());
  const Value command = operator_commands().back();
  EXPECT_EQ(command["saleresp"], inquiry);
  EXPECT_EQ(command["payment_lines"], Value::array({inquiry}));
  EXPECT_EQ(restored["has_txn"], true);
  const auto confirmations = device_commands("confirmSaleCompleted");
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0]["service_params"]["trace_no"], "000777");

  // The same paid sale cannot pay a second restore.
  EXPECT_EQ(answer(call(ajaxPassRestoreSimView, request.dump()))["response"]["response_code"],
            "U009");
}

// The three attempts build on each other: each changes one fake answer and then reads the newest
// journal entry with back(). A declined reference may be charged again, so the second attempt
// keeps kReference; after that charge the third needs a fresh one.
TEST_F(RestoreSimTest, FailuresAfterTheChargeLeaveTheSaleUnconfirmed) {
  // Declined card: the operator never hears of it.
  answer_device("doSaleTransaction",
                fake::json(200, R"({"status":false,"response":{"response_code":"051"}})"));
  EXPECT_EQ(answer(call(ajaxRestoreSimView, Restore("5000").dump()))["response"]["response_code"],
            "051");
  EXPECT_TRUE(operator_commands().empty());
  EXPECT_EQ(journal().back().state, JournalState::SaleDeclined);

  // The operator refuses after the charge: answered as it came, no confirmation.
  answer_device("doSaleTransaction", fake::json(200, kApprovedSale));
  answer_operator("restoresim", fake::json(200, R"({"code":"021","msg":"refused","id":"x"})"));
  const Value refused = answer(call(ajaxRestoreSimView, Restore("5000").dump()));
  EXPECT_EQ(refused["code"], "021");
  // has_txn stays true on a refusal, because the card was charged even though the restore failed.
  EXPECT_EQ(refused["has_txn"], true);
  EXPECT_EQ(journal().back().state, JournalState::OperatorAnswered);
  EXPECT_EQ(journal().back().operatorCode, "021");

  // Another sale, where the operator cannot be reached after the charge: the error form.
  answer_operator("restoresim", fake::json(500, "{}"));
  Value another = Restore("5000");
  another["id"] = fresh_reference();
  // The operator's 500 becomes the kiosk's own code U002. The journal still moves to
  // OperatorAnswered, so that state does not mean the operator accepted.
  EXPECT_EQ(answer(call(ajaxRestoreSimView, another.dump()))["response"]["response_code"], "U002");
  EXPECT_EQ(journal().back().state, JournalState::OperatorAnswered);
  // Checked once after all three attempts, so it covers the decline, the refusal and the
  // unreachable operator together.
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());

  // A body that is not JSON gives status 400 here, unlike the PUK handler, which reports U001 in
  // its answer.
  EXPECT_EQ(call(ajaxRestoreSimView, "{not json").status, 400);
}

TEST_F(RestoreSimTest, PriceAndPukNeedTheOwner) {
  answer_operator("check-msisdn-user",
                  fake::json(200, R"({"code":"002","msg":"not yours","id":"x"})"));
  for (auto* handler : {ajaxCheckRestoreSimView, ajaxPukCodeView}) {
    // The refusal is cut down to code and msg; the operator's id "x" does not reach the page.
    EXPECT_EQ(answer(call(handler, Owner("88110003").dump())),
              (Value{{"code", "002"}, {"msg", "not yours"}}));
  }
  // Two calls and two commands, both of them ownership checks: neither the price query nor the PUK
  // command was sent after the refusal.
  ASSERT_EQ(operator_commands().size(), 2u);
  for (const Value& command : operator_commands()) {
    EXPECT_EQ(command, (Value{{"cmd", "check-msisdn-user"},
                              {"msisdn", "88110003"},
                              {"regno", "УБ90010112"},
                              {"id", kReference}}));
  }
  EXPECT_EQ(answer(call(ajaxPukCodeView, "{"))["response"]["response_code"], "U001");
}

TEST_F(RestoreSimTest, OwnerGetsThePrice) {
  answer_operator("get-simchange-price",
                  fake::json(200, R"({"code":"000","msg":"ok","id":"R1","amount":"5000"})"));
  const Value price = answer(call(ajaxCheckRestoreSimView, Owner().dump()));
  EXPECT_EQ(price["amount"], "5000");
  // back() picks the last command, because the ownership check goes to the operator before the
  // price query.
  EXPECT_EQ(operator_commands().back(), (Value{{"cmd", "get-simchange-price"},
                                               {"msisdn", "88110001"},
                                               {"regno", "УБ90010112"},
                                               {"id", kReference}}));
}

TEST_F(RestoreSimTest, PukCodeReachesThePageAndNoLog) {
  answer_operator("check-msisdn-user", fake::json(200, R"({"code":"000","msg":"owner-ok"})"));
  // The reply is joined around kPuk and reads
  // {"code":"000","msg":"ok","id":"P1","puk":"38492011"}, so the served code and the searched one
  // cannot drift apart.
  answer_operator("pukcode", fake::json(200, std::string(R"({"code":"000","msg":"ok","id":"P1",)") +
                                                 R"("puk":")" + kPuk + R"("})"));
  // Installed before the call, so the log lines of both the ownership check and the PUK request
  // are captured.
  LogCapture log;
  const Value puk = answer(call(ajaxPukCodeView, Owner().dump()));

  EXPECT_EQ(puk["puk"], kPuk);
  EXPECT_EQ(operator_commands().back(),
            (Value{{"cmd", "pukcode"}, {"msisdn", "88110001"}, {"id", kReference}}));
  // A development build logs the other replies as ever (a production build drops debug lines);
  // the code is in no build's log.
  if (!is_production()) {
    // Finding the harmless marker shows that the capture works and that replies are logged;
    // without it, the missing code below could just mean an empty log.
    EXPECT_NE(log.text().find("owner-ok"), std::string::npos);
  }
  EXPECT_EQ(log.text().find(kPuk), std::string::npos);
  EXPECT_TRUE(journal().empty());
}

TEST_F(RestoreSimTest, ActionPageCarriesTheForm) {
  const http::Response page =
      call(zerovaActionRestoreSimView,
           "Phone=88110001&Amount=5000&SimNo=428990123456011&DbRefNo=R1&EntrNo=3001245",
           "application/x-www-form-urlencoded");
  EXPECT_EQ(rendered_template(page), "zerova/restore_sim_action.html");
  const Value data = rendered_data(page);
  EXPECT_EQ(data["phone"], "88110001");
  EXPECT_EQ(data["amount"], "5000");
  EXPECT_EQ(data["sim_no"], "428990123456011");
  EXPECT_EQ(data["db_ref_no"], "R1");
  EXPECT_EQ(data["entrno"], "3001245");
  EXPECT_EQ(data["glTour"], "kiosk");
}

}  // namespace
}  // namespace zk
