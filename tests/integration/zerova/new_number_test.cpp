// New numbers: the creation over the payment order (card, QR, free, tourist), the number search's
// paging flags, the promotion and debt checks' references, and the package and card pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/png_image.hpp"
#include "support/startup.hpp"
#include "zerova/new_number_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::kApprovedSale;
using fake::ShownSale;
using fake::Value;

// Creation() and OwnerCheck() both send this as the id, and the owner check expects it back
// unchanged in both commands to the operator.
constexpr const char* kReference = "20240501120000";

// The default fees add up to 3000 + 5000 = 8000: numberfee and prod_depositfee carry the money,
// card_depositfee is "0" and both install fees are empty. The parameter replaces numberfee alone,
// so a free number also needs prod_depositfee cleared by the caller.
Value Creation(const std::string& numberfee = "3000") {
  return {{"id", kReference},          {"msisdn", "85110028"},   {"imsi", "428990123456011"},
          {"regno", "УБ90010112"},     {"vattype", "P"},         {"productid", "1101"},
          {"cardtype", "C05"},         {"numberfee", numberfee}, {"prod_installfee", ""},
          {"prod_depositfee", "5000"}, {"card_depositfee", "0"}, {"card_installfee", ""},
          {"prg_name", "Zerova"},      {"code", "CPN"}};
}

// Joins the pairs without percent-encoding, so names and values must not contain characters a form
// treats as special, such as & or +. {{"Card", "A,B"}, {"ProdCd", "1105"}} becomes
// Card=A,B&ProdCd=1105.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + value;
  return body;
}

class NewNumberTest : public fake::ZerovaTest {
 protected:
  // Each test starts with an operator that accepts the creation. A test about a refusal sets
  // another answer for the same command afterwards.
  void SetUp() override {
    ZerovaTest::SetUp();
    answer_operator("newnumber", fake::json(200, fake::kPaidAnswer));
  }
  // The page views take a form post, so the content type is given here, while the ajax views are
  // called with a JSON body and no explicit type.
  static http::Response page(void (*handler)(http::Context&), const std::string& form) {
    return call(handler, form, "application/x-www-form-urlencoded");
  }
};

TEST_F(NewNumberTest, CardCreationChargesTheSumThenConfirmsOnSuccess) {
  const Value created = answer(call(ajaxCreateNewNumberView, Creation().dump()));

  const auto sales = device_commands("doSaleTransaction");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0]["service_params"]["amount"], "8000");  // 3000 + 5000, the empty fees count 0
  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["cmd"], "newnumber");
  // The operator gets the device's approved answer whole, as the single element of payment_lines.
  // The page's copy is compared with ShownSale() instead.
  EXPECT_EQ(commands[0]["payment_lines"], Value::array({Value::parse(kApprovedSale)}));
  EXPECT_EQ(created["has_txn"], true);
  const Value& vat = created["vatresponse"];
  EXPECT_EQ(vat["service_name"], "Шинэ дугаар");
  EXPECT_EQ(vat["phone_no"], "85110028");
  EXPECT_EQ(vat["deposit_fee"], "5000");
  // Both install fees are empty in Creation(), and the receipt then has no install_fee member at
  // all, rather than an empty or zero one.
  EXPECT_FALSE(vat.contains("install_fee"));
  EXPECT_EQ(vat["kiosk_name"], "Киоск 7");
  EXPECT_EQ(vat["bankTransactions"], Value::array({ShownSale()}));
  const auto confirmations = device_commands("confirmSaleCompleted");
  ASSERT_EQ(confirmations.size(), 1u);
  // The value is the prg_name of the request body, carried through to the device's confirmation.
  EXPECT_EQ(confirmations[0]["service_params"]["prg_name"], "Zerova");
  ASSERT_EQ(journal().size(), 1u);
  EXPECT_EQ(journal()[0].state, JournalState::Confirmed);
}

TEST_F(NewNumberTest, FreeNumberIsCreatedWithoutSaleOrConfirmation) {
  Value free = Creation("");
  // With numberfee already empty, clearing this one leaves only card_depositfee, which is "0", so
  // the sum is 0 and nothing is to be charged.
  free["prod_depositfee"] = "";
  const Value created = answer(call(ajaxCreateNewNumberView, free.dump()));

  EXPECT_TRUE(device_commands().empty());
  ASSERT_EQ(operator_commands().size(), 1u);
  // For a free number the member is absent, not an empty array; has_txn is left out of the page's
  // answer in the same way.
  EXPECT_FALSE(operator_commands()[0].contains("payment_lines"));
  EXPECT_FALSE(created.contains("has_txn"));
  EXPECT_EQ(created["vatresponse"]["service_name"], "Шинэ дугаар");
  EXPECT_EQ(created["vatresponse"]["code"], "CPN");
  // One entry is still expected here although nothing was sold, so its presence does not mean that
  // a card was charged; has_txn tells that.
  EXPECT_EQ(created["vatresponse"]["bankTransactions"].size(), 1u);
  EXPECT_TRUE(journal().empty());
}

TEST_F(NewNumberTest, FailuresLeaveNothingHalfDone) {
  // Declined card: the operator never hears of it.
  answer_device("doSaleTransaction",
                fake::json(200, R"({"status":false,"response":{"response_code":"051"}})"));
  // The device's own decline code reaches the page unchanged.
  EXPECT_EQ(answer(call(ajaxCreateNewNumberView, Creation().dump()))["response"]["response_code"],
            "051");
  EXPECT_TRUE(operator_commands().empty());

  // Refusal after the charge (the number was taken meanwhile): unconfirmed, answered as it came.
  answer_device("doSaleTransaction", fake::json(200, kApprovedSale));
  answer_operator("newnumber", fake::json(200, R"({"code":"014","msg":"taken","id":"x"})"));
  EXPECT_EQ(answer(call(ajaxCreateNewNumberView, Creation().dump()))["code"], "014");
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
  // back() is the newest entry, the charge the operator refused. The declined attempt made first
  // under the same reference lies before it.
  EXPECT_EQ(journal().back().state, JournalState::OperatorAnswered);

  // A body that does not decode, and fees that cannot be charged.
  EXPECT_EQ(call(ajaxCreateNewNumberView, "{not json").status, 400);
  // The sum is -9000 + 5000 = -4000. A negative total has to be refused before the device sees it.
  Value negative = Creation("-9000");
  EXPECT_EQ(answer(call(ajaxCreateNewNumberView, negative.dump()))["response"]["response_code"],
            "U001");
  // This is the largest signed 64-bit value, so adding the 5000 deposit would overflow. It must be
  // refused rather than wrap round to another amount.
  Value huge = Creation("9223372036854775807");
  EXPECT_EQ(answer(call(ajaxCreateNewNumberView, huge.dump()))["response"]["response_code"],
            "U001");
  // The count covers the whole test: the declined sale and the approved one. The body that does
  // not decode and the two bad fees add none.
  EXPECT_EQ(device_commands("doSaleTransaction").size(), 2u);
}

TEST_F(NewNumberTest, ConfirmationFollowsTheModeAndTheVariant) {
  // The mode is kept outside the fixture, so the value found here is put back at the end for the
  // tests that run later.
  const std::string mode = Startup()->Tour;
  test::UseKioskMode("true");
  call(ajaxCreateNewNumberView, Creation().dump());
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
  Value tourist = Creation();
  // kReference was used up by the creation above, so the second one needs a reference of its own.
  tourist["id"] = fresh_reference();
  tourist["create_number"] = "";
  const Value created = answer(call(ajaxTourCreateNewNumberView, tourist.dump()));
  EXPECT_FALSE(created["vatresponse"].contains("service_name"));
  // The count covers both creations. The first left none, so this one belongs to the tourist
  // variant, which confirms in the very mode where the ordinary creation does not.
  ASSERT_EQ(device_commands("confirmSaleCompleted").size(), 1u);
  // The tourist body does contain prg_name, copied from Creation(), yet the confirmation must not
  // pass it on.
  EXPECT_FALSE(device_commands("confirmSaleCompleted")[0]["service_params"].contains("prg_name"));
  test::UseKioskMode(mode);
}

TEST_F(NewNumberTest, SearchFlagsComeFromTheRowsShown) {
  struct Case {
    const char* answer;
    bool has_prev;
    bool has_next;
  };
  // In these cases has_prev turns true between a first row of 30 and one of 31, and has_next is
  // true while the last row is below cnt: 60 of 60 gives false, 60 of 61 gives true. The
  // unreadable row "x" gives the flags that 0 would: not past 30, and below 5. There the
  // operator's own has_prev of true is overruled.
  const std::vector<Case> cases = {
      {R"({"id":"1","cnt":60,"nums":[{"MIN":"1","RWNUM":"31"},{"MIN":"2","RWNUM":"60"}]})", true,
       false},
      {R"({"id":"1","cnt":61,"nums":[{"MIN":"1","RWNUM":"30"},{"MIN":"2","RWNUM":"60"}]})", false,
       true},
      {R"({"id":"1","cnt":5,"has_prev":true,"nums":[{"MIN":"1","RWNUM":"x"}]})", false, true},
  };
  for (const Case& c : cases) {
    operator_api.handle([&](const fake::ReceivedRequest&) { return fake::json(200, c.answer); });
    const Value found = answer(call(ajaxNumberSearchView, R"({"number":"8*******","page":"1"})"));
    // value() with a default of false lets a missing flag count as false.
    EXPECT_EQ(found.value("has_prev", false), c.has_prev) << c.answer;
    EXPECT_EQ(found.value("has_next", false), c.has_next) << c.answer;
  }
  operator_api.handle([](const fake::ReceivedRequest&) { return fake::json(200, "{}"); });
  // A search without an id is given one of fourteen characters, the length of kReference.
  EXPECT_EQ(answer(call(ajaxNumberSearchView, "{}"))["id"].get<std::string>().size(), 14u);
  // Unlike the creation, which answers 400 to a body that does not decode, the search reports it
  // as U001 inside a normal answer.
  EXPECT_EQ(answer(call(ajaxNumberSearchView, "{bad"))["response"]["response_code"], "U001");
}

TEST_F(NewNumberTest, ChecksKeepThePagesReference) {
  answer_operator("newnumber-promocode", fake::json(200, R"({"code":"000","id":"other"})"));
  // The operator answers with the id "other"; the page must get back the one it sent.
  EXPECT_EQ(answer(call(ajaxCheckPromoCodeView, R"({"msisdn":"1","code":"P","id":"mine"})"))["id"],
            "mine");
  call(ajaxCheckUserDebitView, R"({"regno":"УБ90010112"})");
  const Value debt = operator_commands().back();
  // Members missing from the request go out as empty strings. The whole object is compared, so an
  // added or dropped member fails too.
  EXPECT_EQ(
      debt,
      Value(
          {{"cmd", "check-user-debt"}, {"regno", "УБ90010112"}, {"fingerprint", ""}, {"id", ""}}));
}

TEST_F(NewNumberTest, CardPageSplitsCardTypesAndReadsThePrice) {
  // The text in descr lacks its closing brace, so it is a valid JSON string whose content does not
  // decode.
  answer_operator("newnumber-cards",
                  fake::json(200, R"({"code":"000","id":"1","cards":[{"card_cd":"C10",)"
                                  R"("descr":"{\"unit\":\"10000\""}]})"));
  answer_operator("get-msisdn-reg-price", fake::json(200, R"({"code":"000","amount":"x"})"));
  const auto shown = page(zerovaNewNumberCardsView, Form({{"Card", "A,B"}, {"ProdCd", "1105"}}));
  EXPECT_EQ(rendered_template(shown), "zerova/new_number/card_select.html");
  const Value data = rendered_data(shown);
  // The operator's price is "x", which must be shown as 0 and not stop the page.
  EXPECT_EQ(data["number_price"], 0);
  EXPECT_EQ(data["cards"][0]["descr_json"]["unit"], "");  // a description that does not decode
  EXPECT_EQ(operator_commands()[0]["cardTypes"], Value::array({"A", "B"}));
  page(zerovaNewNumberCardsView, Form({{"card", ""}}));
  // Index 2 is the second page's first command, because each page sends two, the card list before
  // the price. An empty field splits into one empty string, not into an empty array, and the
  // lower-case name is accepted as well as "Card".
  EXPECT_EQ(operator_commands()[2]["cardTypes"], Value::array({""}));

  EXPECT_EQ(page(zerovaNewNumberCardsView, Form({{"Unknown", "1"}})).status, 500);
  answer_operator("newnumber-products", fake::json(200, R"({"code":"999","id":"1"})"));
  // When the operator refuses, the page view answers with the operator's JSON instead of a
  // rendered template.
  EXPECT_EQ(answer(page(zerovaNewNumberPackageView, Form({{"ProdType", "pps"}})))["code"], "999");
}

// The owner check's body with a fingerprint scan: the grey fixture in Base64, wrapped as mail wraps
// it unless replaced by `fingerprint`.
Value OwnerCheck(std::optional<std::string> fingerprint = std::nullopt) {
  // Only a missing argument loads the fixture. An empty string counts as given and is sent as it
  // is, which the "no fingerprint" case below relies on.
  if (!fingerprint) {
    std::ifstream in(
        std::filesystem::path(ZK_SOURCE_DIR) / "tests/unit/core/fixtures/grey_40x30.png",
        std::ios::binary);
    const std::string png{std::istreambuf_iterator<char>(in), {}};
    const std::string base64 = Base64Encode(png);
    // One line break after 76 characters is enough to show that the decoder accepts wrapped text.
    // substr(76) throws if the text is shorter than that, so a replacement fixture must not be
    // tiny.
    fingerprint = base64.substr(0, 76) + "\r\n" + base64.substr(76);
  }
  return {{"msisdn", "85110028"},
          {"fingerprint", *fingerprint},
          {"regno", "УБ90010112"},
          {"id", kReference}};
}

TEST_F(NewNumberTest, OwnerCheckSendsTheScanAt310PixelsThenAsksTheOperator) {
  answer_operator("check-msisdn-user",
                  fake::json(200, R"({"code":"000","msg":"Эзэмшигч мөн","id":"x","extra":"1"})"));
  const Value owner = answer(call(ajaxCheckMsisdnUserView, OwnerCheck().dump()));

  // The whole answer is compared: code and msg go to the page, while the operator's id and extra
  // are dropped.
  EXPECT_EQ(owner, Value({{"code", "000"}, {"msg", "Эзэмшигч мөн"}}));
  const auto commands = operator_commands();
  // The registry check must come first and the operator's owner check second; the next test shows
  // that a mismatch in the first stops the second.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["cmd"], "xyp");
  EXPECT_EQ(commands[0]["regno"], "УБ90010112");
  EXPECT_EQ(commands[0]["id"], kReference);
  const auto png = Base64Decode(commands[0]["fingerprint"].get<std::string>());
  ASSERT_TRUE(png);
  const Image scan = DecodePng(*png);
  // By its name the fixture is 40x30, so the scan is brought to a square whatever its proportions
  // were.
  EXPECT_EQ(std::pair(scan.width, scan.height), std::pair(310, 310));
  EXPECT_EQ(scan.channels, 1);
  // Equality over the whole command also proves that the fingerprint is not sent on to the second
  // check.
  EXPECT_EQ(commands[1], Value({{"cmd", "check-msisdn-user"},
                                {"msisdn", "85110028"},
                                {"regno", "УБ90010112"},
                                {"id", kReference}}));
}

TEST_F(NewNumberTest, OwnerCheckStopsAtARegistryMismatch) {
  answer_operator("xyp", fake::json(200, R"({"code":"101","msg":"no match","id":"7"})"));
  const Value owner = answer(call(ajaxCheckMsisdnUserView, OwnerCheck().dump()));
  // The registry's code and id are kept, but its "no match" is replaced by the kiosk's own text
  // for the customer.
  EXPECT_EQ(owner,
            Value({{"code", "101"}, {"msg", "Хэрэглэгчийн мэдээлэл таарсангүй"}, {"id", "7"}}));
  EXPECT_EQ(operator_commands().size(), 1u);
}

// Neither a scan that cannot be read nor a body that does not decode reaches the operator.
TEST_F(NewNumberTest, OwnerCheckRefusesWhatItCannotRead) {
  // These are the eight signature bytes with nothing after them, so a test of the signature alone
  // would accept this scan and the failure has to come from the decoding.
  const std::string png = Base64Encode("\x89PNG\r\n\x1a\n");
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"not Base64", OwnerCheck("not base64!").dump()},
      {"not a PNG", OwnerCheck(Base64Encode("GIF89a")).dump()},
      {"a PNG cut after its signature", OwnerCheck(png).dump()},
      {"no fingerprint", OwnerCheck("").dump()},
      {"a body that is not JSON", "{bad"},
  };
  for (const auto& c : cases) {
    const http::Response shown = call(ajaxCheckMsisdnUserView, c.body);
    // The refusal is carried in the body; the HTTP status stays 200.
    EXPECT_EQ(shown.status, 200) << c.what;
    const Value form = answer(shown);
    EXPECT_EQ(form["status"], false) << c.what;
    EXPECT_EQ(form["response"]["response_code"], "U001") << c.what;
  }
  EXPECT_TRUE(operator_commands().empty());
}

}  // namespace
}  // namespace zk
