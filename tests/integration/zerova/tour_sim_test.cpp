// The tourist offers and number endpoints against a fake operator, and the tourist pages'
// handlers: which page each kiosk mode gets, the purchase page's reference, bad forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/startup.hpp"
#include "zerova/tour_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::Value;

// Checks the form only: "20240501120000" passes, while a page reference such as "R1" is too short.
// It cannot tell a new reference from a posted one of the same form, so the tests post none or a
// short one.
bool IsNewReference(const Value& id) {
  const std::string text = id.get<std::string>();
  return text.size() == 14 && text.find_first_not_of("0123456789") == std::string::npos;
}

class TourSimTest : public fake::ZerovaTest {};

// Each descr is JSON held as text inside JSON and has to be decoded a second time. The first one
// lacks "call"; the second breaks off after "price" and cannot be decoded.
constexpr const char* kOffers =
    R"({"code":"000","id":"OP7","cards":[)"
    R"({"installfee":"30000","depositfee":"0","card_cd":"T15","card_name":"Tourist 15",)"
    R"("card_group":"tourist","is_promo":"N",)"
    R"("descr":"{\"price\":\"30'000₮\",\"unit\":\"10000\",\"days\":\"15 хоног\",\"data\":\"15GB\"}"},)"
    R"({"installfee":"50000","card_cd":"T30","descr":"{\"price\":"}]})";

TEST_F(TourSimTest, OffersAreAskedForTheProductAndAnsweredUnderThePagesReference) {
  answer_operator("newnumber-cards", fake::json(200, kOffers));
  const Value offers = answer(call(ajaxTourSimPackageView, R"({"prodcd":"1331249","id":"R1"})"));
  EXPECT_EQ(operator_commands().back(),
            Value({{"cmd", "newnumber-cards"}, {"prodcd", "1331249"}, {"id", "R1"}}));
  // The operator answered with the id "OP7", but the page gets back its own "R1".
  EXPECT_EQ(offers["id"], "R1");
  ASSERT_EQ(offers["cards"].size(), 2u);
  // The decoded description has a fixed set of members, so the missing "call" comes out as an
  // empty string.
  EXPECT_EQ(offers["cards"][0]["descr_json"], Value({{"price", "30'000₮"},
                                                     {"unit", "10000"},
                                                     {"days", "15 хоног"},
                                                     {"call", ""},
                                                     {"data", "15GB"}}));
  // A broken description does not cost the page the offer: the card stays in the list.
  EXPECT_EQ(offers["cards"][1]["card_cd"], "T30") << "a description that does not decode";
  EXPECT_TRUE(logged("*** ajaxTourSimPackageView"));

  call(ajaxTourSimPackageView, R"({"prodcd":"1331254"})");
  // When the page posts no id, the handler makes a reference before it asks the operator.
  EXPECT_TRUE(IsNewReference(operator_commands().back()["id"]));
}

TEST_F(TourSimTest, AnOperatorAnswerWithoutIdKeepsItEmptyAndARefusalIsNotDecoded) {
  answer_operator("newnumber-cards",
                  fake::json(200, R"({"code":"999","cards":[{"card_cd":"X","descr":"{}"}]})"));
  const Value refused = answer(call(ajaxTourSimPackageView, R"({"prodcd":"1","id":"R1"})"));
  // The page's "R1" replaces an id that the operator sent; where the reply has none, as here, the
  // id stays empty.
  EXPECT_EQ(refused["id"], "");
  EXPECT_EQ(refused["code"], "999");
  EXPECT_EQ(refused["cards"][0]["descr_json"]["price"], "");
}

TEST_F(TourSimTest, TheNumberRequestSendsOnlyCommandAndReference) {
  answer_operator("newnumber-get-tournum",
                  fake::json(200, R"({"msisdn":"85994411","code":"000","id":"OP"})"));
  const Value number = answer(call(ajaxTourSimNumberView, R"({"prodtype":"1331249","id":"R1"})"));
  // The posted prodtype is read from the page but not passed on.
  EXPECT_EQ(operator_commands().back(), Value({{"cmd", "newnumber-get-tournum"}, {"id", "R1"}}));
  // Unlike the offers, the number answer keeps the operator's own id, "OP" and not "R1".
  EXPECT_EQ(number, Value({{"msisdn", "85994411"}, {"code", "000"}, {"id", "OP"}}));
  call(ajaxTourSimNumberView, "{}");
  EXPECT_TRUE(IsNewReference(operator_commands().back()["id"]));
}

TEST_F(TourSimTest, BodiesThatDoNotDecodeAndUnreachableOperatorsGiveTheErrorForm) {
  for (auto handler : {ajaxTourSimPackageView, ajaxTourSimNumberView}) {
    const Value bad = answer(call(handler, "{not json"));
    EXPECT_EQ(bad["response"]["response_code"], "U001") << bad.dump();
  }
  // This has to be checked before the next call, which does reach the operator; up to here the bad
  // bodies must have been stopped in the kiosk.
  EXPECT_TRUE(operator_commands().empty());
  answer_operator("newnumber-cards", fake::json(502, "bad gateway"));
  const Value failed = answer(call(ajaxTourSimPackageView, R"({"prodcd":"1331249"})"));
  EXPECT_EQ(failed["status"], false) << failed.dump();
}

TEST_F(TourSimTest, ThePurchasePageGetsAReferenceWhenNoneIsPosted) {
  // The locale and the passport address are not in the form; the handler takes them from this
  // state, so both are set before the call.
  CurLocale.set("kr-KR");
  set_env("ZERKIOSK_PASSPORT_URL", "ws://127.0.0.1:9123/echo");
  // DbRefNo is posted but empty, and that counts as no reference.
  const std::string form =
      "Msisdn=85994411&CardCd=T15&InstallFee=30000&SimNo=4289901&DbRefNo=&ProdID=1331249";
  const auto page =
      call(zerovaTourSimNumberTransactionView, form, "application/x-www-form-urlencoded");
  EXPECT_EQ(rendered_template(page), "tour_sim/tour_number_transaction.html");
  Value data = rendered_data(page);
  EXPECT_TRUE(IsNewReference(data["db_ref_no"])) << data.dump();
  // The generated reference differs from run to run, so it is checked by its form and then
  // removed, which lets the rest be compared as a whole.
  data.erase("db_ref_no");
  EXPECT_EQ(data, Value({{"msisdn", "85994411"},
                         {"card_cd", "T15"},
                         {"install_fee", "30000"},
                         {"sim_no", "4289901"},
                         {"prod_id", "1331249"},
                         {"CurLocale", "kr-KR"},
                         {"glTour", "kiosk"},
                         {"passport_url", "ws://127.0.0.1:9123/echo"}}));

  // A posted reference is kept as it is. The other fields are left out here, and the form still
  // binds.
  const auto posted = call(zerovaTourSimNumberTransactionView, "DbRefNo=20240501120000",
                           "application/x-www-form-urlencoded");
  EXPECT_EQ(rendered_data(posted)["db_ref_no"], "20240501120000");
}

TEST_F(TourSimTest, APassportReaderAddressThatIsNoPlainWebSocketIsNotUsed) {
  for (const char* url :
       {"http://127.0.0.1:90/echo", "ws://127.0.0.1:90/echo; script-src *", "ws://a b"}) {
    set_env("ZERKIOSK_PASSPORT_URL", url);
    const auto page =
        call(zerovaTourSimNumberTransactionView, "", "application/x-www-form-urlencoded");
    EXPECT_EQ(rendered_data(page)["passport_url"], "ws://127.0.0.1:90/echo") << url;
  }
}

TEST_F(TourSimTest, TheTopUpPageCarriesTheForm) {
  const auto page =
      call(zerovaTourUnitTransactionView,
           "Phone=85990001&PhoneId=P1&Amount=5000&ProductId=1331249&DbRefNo=R1&EntrNo=E1",
           "application/x-www-form-urlencoded");
  EXPECT_EQ(rendered_template(page), "tour_sim/unit_transaction.html");
  const Value data = rendered_data(page);
  // Only the listed members are compared, so the page data may hold more; the key is printed on
  // failure to show which one differs.
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, const char*>>{{"phone", "85990001"},
                                                        {"phone_id", "P1"},
                                                        {"amount", "5000"},
                                                        {"product_id", "1331249"},
                                                        {"db_ref_no", "R1"},
                                                        {"entrno", "E1"}})
    EXPECT_EQ(data[key], value) << key;
}

TEST_F(TourSimTest, FormsThatCannotBeBoundAre500WithoutAPage) {
  for (auto handler : {zerovaTourSimNumberTransactionView, zerovaTourUnitTransactionView}) {
    const auto page = call(handler, "Unknown=1", "application/x-www-form-urlencoded");
    EXPECT_EQ(page.status, 500);
    // The error body has to name the field that could not be bound.
    EXPECT_NE(page.body.find("Unknown"), std::string::npos) << page.body;
  }
}

TEST_F(TourSimTest, TheOffersPagesAreTheKiosksHomeInModeKiosk) {
  struct Case {
    const char* mode;
    const char* promos;
    void (*handler)(http::Context&);
    const char* page;
  };
  const std::string promo = R"([{"pk":"1","file":"/x.png","length":"5","media_type":"image"}])";
  // In mode kiosk the two handlers give two different home pages; in the other modes each gives
  // its own tourist page. The promos vary as well, so that the last check sees them present and
  // absent.
  const std::vector<Case> cases = {
      {"kiosk", "", kioskTourHomeView, "zerova/home.html"},
      {"kiosk", promo.c_str(), kioskTourExpatView, "home.html"},
      {"toursim", "", kioskTourHomeView, "tour_sim/tour_sim.html"},
      {"toursim", promo.c_str(), kioskTourExpatView, "tour_sim/tour_expat.html"},
      {"adkiosk", "", kioskTourExpatView, "tour_sim/tour_expat.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.page);
    test::UseKioskMode(c.mode);
    // Set for every case, even to an empty string, so that the promos of one case do not carry
    // over to the next.
    set_setting("SS_PROMO_PATH", c.promos);
    const auto page = call(c.handler, "");
    EXPECT_EQ(rendered_template(page), c.page);
    const Value data = rendered_data(page);
    EXPECT_EQ(data["glTour"], c.mode);
    // The mode is turned into a std::string because comparing two char pointers would compare
    // addresses, not text.
    EXPECT_EQ(data.contains("CurLocale"), std::string(c.mode) != "kiosk");
    // Promos need both a tourist mode and a setting that is not empty: the second case has promos
    // but runs as kiosk, so it expects none, while the fourth expects them.
    EXPECT_EQ(data.contains("promos"), std::string(c.mode) != "kiosk" && *c.promos != '\0');
  }
}

}  // namespace
}  // namespace zk
