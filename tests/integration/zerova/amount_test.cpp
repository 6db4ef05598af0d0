// The amounts a paid service takes, through the production application on a socket: a plain whole
// number within what one sale can be, refused before any peer is asked otherwise; where the kiosk
// relayed the operator's price for the reference, exactly that price, and nothing given away
// unless the price was 0.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../kiosk/kiosk_server.hpp"
#include "sale/sale_journal.hpp"

namespace zk {
namespace {

constexpr const char* kReference = "20240501120000";
constexpr const char* kOperatorDone =
    R"({"code":"000","msg":"Амжилттай","id":"x","vatresponse":{"billId":"BILL-1"}})";

// Each test runs in three steps: answer_operator() sets what the fake operator says, a request
// through post() lets the kiosk ask for it, and charge() then tries to pay. The verdict comes from
// what the fakes recorded, read back through operator_commands() and card_sales(), and from the
// journal in a directory of the test's own.
class AmountTest : public fake::KioskServerTest {
 protected:
  void SetUp() override {
    KioskServerTest::SetUp();
    // mkdtemp() replaces the X characters in place, so the template must be a writable string, and
    // the directory's real name is known only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "zk-amount-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    SetJournalFile((dir_ / "journal.db").string());
    // The answer is chosen by the request's "cmd", and a command with no answer of its own gets
    // kOperatorDone. A test therefore sets up only the commands whose content matters to it.
    operator_api.handle([this](const fake::ReceivedRequest& r) {
      const std::string cmd = Json::parse(r.body).value("cmd", "");
      const std::lock_guard lock(mu_);
      const auto found = operator_answers_.find(cmd);
      return fake::json(200, found != operator_answers_.end() ? found->second.dump()
                                                              : std::string(kOperatorDone));
    });
    // Both device services approve whatever they are asked, so a charge that fails in these tests
    // was refused by the kiosk or the operator side, not by the card.
    const fake::Reply approved = fake::DeviceReply(
        true, {{"response_code", "000"}, {"trace_no", "000123"}, {"rrn", "413700000001"}});
    device.always(approved);
    kiosk_device.always(approved);
  }

  void TearDown() override {
    // The journal is pointed elsewhere before its directory is deleted, and the base class is torn
    // down last, in the reverse order of SetUp().
    SetJournalFile("");
    std::filesystem::remove_all(dir_);
    KioskServerTest::TearDown();
  }

  // A later answer for the same command replaces the earlier one. The restore test relies on this
  // to change the price from 15000 to 0.
  void answer_operator(const std::string& cmd, Json answer) {
    const std::lock_guard lock(mu_);
    operator_answers_[cmd] = std::move(answer);
  }

  // The operator commands received, by "cmd".
  std::vector<std::string> operator_commands() const {
    std::vector<std::string> commands;
    // The list keeps the order in which the fake recorded the requests, so tests can compare it
    // whole and catch a command too many as well as one missing.
    for (const auto& r : operator_api.requests())
      commands.push_back(Json::parse(r.body).value("cmd", ""));
    return commands;
  }

  // The amounts of the card sales the device services were asked for.
  std::vector<std::string> card_sales() const {
    std::vector<std::string> amounts;
    // Sales are gathered device by device, not by time: those of device come first, then those of
    // kiosk_device.
    for (const fake::FakePeer* peer : {&device, &kiosk_device})
      for (const auto& r : peer->requests()) {
        // A sale goes by either of two service names. Other commands, such as a confirmation, are
        // passed over, so the result counts only charges to a card.
        const ServiceRequestJSON command = fake::DeviceCommand(r);
        if (command.ServiceName == "doSaleTransaction" || command.ServiceName == "processTxn")
          amounts.push_back(command.ServiceParams.value("amount", ""));
      }
    return amounts;
  }

  // Posts a charge; its answer.
  Json charge(const std::string& path, const Json& body) {
    // Only the body is returned, not the HTTP status. A body that is not JSON makes parse() throw,
    // which fails the test.
    return Json::parse(post(path, body.dump()).body);
  }

  std::filesystem::path dir_;

 private:
  // Guards operator_answers_, which the operator's handler reads while requests are served and the
  // test body changes between them.
  mutable std::mutex mu_;
  std::map<std::string, Json> operator_answers_;
};

// A refusal needs both the false status and the code U001. The text in what tells which round of a
// loop failed.
void ExpectRefused(const Json& answer, const std::string& what) {
  EXPECT_EQ(answer["status"], false) << what << " " << answer;
  EXPECT_EQ(answer["response"]["response_code"], "U001") << what << " " << answer;
}

// The reference is the one the price was quoted under, which is how the kiosk can tie this charge
// to that quote.
Json Restore(const std::string& amount) {
  return {{"msisdn", "85110001"}, {"imsi", "4960100001"}, {"amount", amount},
          {"id", kReference},     {"vattype", "P"},       {"entrno", "5002001"}};
}

// Amount and deposit are separate parameters so that a test can make them disagree, as with 20000
// to pay and a deposit of 15000.
Json Upgrade(const std::string& product, const std::string& amount, const std::string& deposit) {
  return {{"msisdn", "85110001"},
          {"old_prodid", "OLD"},
          {"new_prodid", product},
          {"amount", amount},
          {"deposit_amount", deposit},
          {"upsell_amount", "0"},
          {"vattype", ""},
          {"vatregno", ""},
          {"id", kReference},
          {"entrno", "5002001"}};
}

Json NewNumber(const std::string& product, const std::string& card, const Json& fees) {
  Json body = {{"msisdn", "88001122"},  {"productid", product}, {"cardtype", card},
               {"regno", "УБ90010112"}, {"vattype", "P"},       {"id", kReference}};
  // update() accepts only an object and would throw on null, so the merge is skipped when no fees
  // are given.
  if (!fees.is_null()) body.update(fees);  // {} reads as null: no fees
  return body;
}

// No price is quoted first, so what is tested here is the form and size of the amount, not its
// match with a quote.
TEST_F(AmountTest, AnAmountThatIsNotAPlainWholeNumberIsRefusedBeforeAnyPeer) {
  // The services carry the amount in different members, so each endpoint brings a function that
  // builds its own body around the text under test.
  struct Endpoint {
    std::string path;
    std::function<Json(const std::string&)> body;
    bool emptyIsNoFee;  // a fee member the request leaves out when there is none
  };
  const std::vector<Endpoint> endpoints = {
      {"/zerova/ajax/restore-sim", Restore, false},
      {"/zerova/ajax/pass-restore-sim", Restore, false},
      {"/zerova/ajax/additional/upsell", [](const std::string& a) { return Upgrade("P1", a, a); },
       false},
      {"/zerova/ajax/create_new_number",
       [](const std::string& a) {
         return NewNumber("A", "C1", {{"numberfee", a}});
       },
       true},
      {"/zerova/ajax/tour_create_newnumber",
       [](const std::string& a) {
         return NewNumber("T", "C1", {{"card_installfee", a}});
       },
       true},
      {"/kv90/ajax/kv90createnumber",
       [](const std::string& a) {
         return NewNumber("K", "C1", {{"numberfee", a}});
       },
       true},
      {"/zerova/ajax/charge",
       [](const std::string& a) {
         return Json{{"company", "Zerova"}, {"msisdn", "85110001"}, {"amount", a},
                     {"vattype", "P"},      {"id", kReference},     {"entrno", "5002001"}};
       },
       false},
  };
  // The long values probe the range as well as the spelling: 12345678901 is too big for 32 bits,
  // 9223372036854775807 is the largest signed 64-bit number, and the 20-digit one fits no 64-bit
  // type. A parser that merely avoids overflow would still let the first two through.
  const std::vector<std::string> unreadable = {"",
                                               "1.5",
                                               "+5000",
                                               "1e3",
                                               "5'000",
                                               "5 000",
                                               "-5000",
                                               "0500",
                                               " 500",
                                               "12345678901",
                                               "9223372036854775807",
                                               "99999999999999999999"};
  for (const Endpoint& endpoint : endpoints) {
    for (const std::string& amount : unreadable) {
      // Seven endpoints times twelve texts make 84 charges. Three endpoints read an empty fee as
      // no fee, so 81 are sent.
      if (amount.empty() && endpoint.emptyIsNoFee) continue;
      ExpectRefused(charge(endpoint.path, endpoint.body(amount)),
                    endpoint.path + " \"" + amount + "\"");
    }
  }
  // Checked once after the loop, so a single request leaking from one of the endpoints is enough
  // to fail. The missing journal file shows that a refusal also comes before anything is recorded.
  EXPECT_TRUE(operator_api.requests().empty());
  EXPECT_TRUE(card_sales().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "journal.db"));
}

TEST_F(AmountTest, ARestoreTakesThePriceTheOperatorQuoted) {
  answer_operator("check-msisdn-user", {{"code", "000"}, {"msg", ""}});
  // The price becomes known to the kiosk only because the check request makes it ask the operator.
  // Setting the answer alone would quote nothing.
  const auto quote = [&](const std::string& price) {
    answer_operator("get-simchange-price",
                    {{"code", "000"}, {"id", kReference}, {"amount", price}});
    post("/zerova/ajax/check-restore-sim",
         Json{{"msisdn", "85110001"}, {"regno", "УБ90010112"}, {"id", kReference}}.dump());
  };
  quote("15000");
  // One amount gives the service away, one is 1000 short and one is ten times too much.
  for (const std::string amount : {"0", "14000", "150000"})
    ExpectRefused(charge("/zerova/ajax/restore-sim", Restore(amount)), amount);
  EXPECT_TRUE(card_sales().empty());
  EXPECT_EQ(charge("/zerova/ajax/restore-sim", Restore("15000"))["code"], "000");
  EXPECT_EQ(card_sales(), std::vector<std::string>{"15000"});

  // The new quote under the same reference takes over: 15000, accepted a moment ago, is now
  // refused and 0 is accepted.
  quote("0");
  ExpectRefused(charge("/zerova/ajax/restore-sim", Restore("15000")), "more than the price");
  EXPECT_EQ(charge("/zerova/ajax/restore-sim", Restore("0"))["code"], "000");
  EXPECT_EQ(card_sales().size(), 1u) << "a free restore takes no sale";
  std::vector<std::string> restores;
  // The lookups are in the list too, so the restores are picked out. There are two, the paid one
  // and the free one: no sale does not mean no order to the operator.
  for (const std::string& cmd : operator_commands())
    if (cmd == "restoresim") restores.push_back(cmd);
  EXPECT_EQ(restores.size(), 2u);
}

TEST_F(AmountTest, AnUpgradeTakesTheDepositTheOperatorQuotedForTheProduct) {
  // Two products with different deposits, 20000 for P1 and 0 for P0, let the test tell a product's
  // own price from one that merely appears in the offer.
  answer_operator("get-upsell-prod",
                  {{"code", "000"},
                   {"id", kReference},
                   {"prodcd", "OLD"},
                   {"entrno", "5002001"},
                   {"prods", Json::array({{{"prodcd", "P1"}, {"diff-deposit", "20000"}},
                                          {{"prodcd", "P0"}, {"diff-deposit", "0"}}})}});
  // Opening this page makes the kiosk fetch the offer. The charges below mean nothing without it,
  // hence ASSERT.
  ASSERT_EQ(post("/zerova/additional/action-upsell?Msisdn=85110001&DbRefNo=" +
                 std::string(kReference) + "&ProdID=OLD&ProdName=Old")
                .code,
            200);
  // Each body breaks the quote in its own way. The third gives P1 the deposit of 0 that belongs to
  // P0, and P9 is not in the offer at all.
  const struct {
    const char* name;
    Json body;
  } refused[] = {
      {"free", Upgrade("P1", "0", "0")},
      {"less deposit", Upgrade("P1", "20000", "15000")},
      {"another product's deposit", Upgrade("P1", "1", "0")},
      {"a product not offered", Upgrade("P9", "20000", "20000")},
  };
  for (const auto& c : refused)
    ExpectRefused(charge("/zerova/ajax/additional/upsell", c.body), c.name);
  // The lookup is still the only command, so none of the refused upgrades reached the operator.
  EXPECT_EQ(operator_commands(), std::vector<std::string>{"get-upsell-prod"});
  EXPECT_TRUE(card_sales().empty());

  EXPECT_EQ(charge("/zerova/ajax/additional/upsell", Upgrade("P1", "20000", "20000"))["code"],
            "000");
  // An amount of 0 passes here because 0 is what was quoted for P0. It adds an "upsell" command
  // but no card sale.
  EXPECT_EQ(charge("/zerova/ajax/additional/upsell", Upgrade("P0", "0", "0"))["code"], "000");
  EXPECT_EQ(card_sales(), std::vector<std::string>{"20000"});
  EXPECT_EQ(operator_commands(), (std::vector<std::string>{"get-upsell-prod", "upsell", "upsell"}));
}

TEST_F(AmountTest, ANewNumberTakesTheFeesTheOperatorQuotedForTheProductAndCard) {
  // The full price comes from three answers: 5000 for product A, 3000 for card C1 and 0 for the
  // number. The card's deposit fee is empty and adds nothing.
  answer_operator("newnumber-products", {{"code", "000"},
                                         {"id", kReference},
                                         {"products", Json::array({{{"prod_cd", "A"},
                                                                    {"prod_name", "Smart"},
                                                                    {"installfee", "5000"},
                                                                    {"depositfee", "0"},
                                                                    {"descr", "{}"}}})}});
  answer_operator("newnumber-cards", {{"code", "000"},
                                      {"id", kReference},
                                      {"cards", Json::array({{{"card_cd", "C1"},
                                                              {"card_name", "Unit 3000"},
                                                              {"installfee", "3000"},
                                                              {"depositfee", ""},
                                                              {"descr", "{}"}}})}});
  answer_operator("get-msisdn-reg-price", {{"code", "000"}, {"id", kReference}, {"amount", "0"}});
  const std::string form = "?Msisdn=88001122&ProdType=pps&DbRefNo=" + std::string(kReference);
  // The product page and the card page must both be opened, since each one brings its own part of
  // the quote.
  ASSERT_EQ(post("/zerova/new-number/package" + form).code, 200);
  ASSERT_EQ(post("/zerova/new-number/cards" + form + "&ProdCd=A").code, 200);

  // The right total is 8000. These bodies leave out the 5000, the 3000 or both, add a number price
  // of 1000 for 9000 in all, or name a product that was not offered.
  const struct {
    const char* name;
    Json body;
  } refused[] = {
      {"free", NewNumber("A", "C1", {})},
      {"no product fee", NewNumber("A", "C1", {{"card_installfee", "3000"}, {"numberfee", "0"}})},
      {"no card fee", NewNumber("A", "C1", {{"prod_installfee", "5000"}})},
      {"a number price",
       NewNumber(
           "A", "C1",
           {{"prod_installfee", "5000"}, {"card_installfee", "3000"}, {"numberfee", "1000"}})},
      {"a product not offered", NewNumber("B", "C1", {{"card_installfee", "3000"}})},
  };
  for (const auto& c : refused)
    ExpectRefused(charge("/zerova/ajax/create_new_number", c.body), c.name);
  EXPECT_TRUE(card_sales().empty());

  const Json paid = NewNumber("A", "C1",
                              {{"prod_installfee", "5000"},
                               {"prod_depositfee", "0"},
                               {"card_installfee", "3000"},
                               {"numberfee", "0"}});
  EXPECT_EQ(charge("/zerova/ajax/create_new_number", paid)["code"], "000");
  // The fees are charged as one sale: 5000 + 0 + 3000 + 0 = 8000.
  EXPECT_EQ(card_sales(), std::vector<std::string>{"8000"});
}

}  // namespace
}  // namespace zk
