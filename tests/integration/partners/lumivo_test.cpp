// IPTV: the subscriber search and the pages' forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partners/lumivo_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::Value;

// Runs the IPTV search and the two payment pages through their handlers, with the operator's
// replies scripted by the fixture. A search test scripts an answer, calls the handler, then checks
// both sides: what the page gets back and which commands the operator was sent. The page tests
// post a form and compare the chosen template and its data with the expected values.
constexpr const char* kForm = "application/x-www-form-urlencoded";

class LumivoTest : public fake::ZerovaTest {};

TEST_F(LumivoTest, SearchAnswersWithTheReferenceItSent) {
  const char* found =
      R"({"code":"000","msg":"Амжилттай","id":"OPERATOR","prodtype":"iptv","subids":[)"
      R"({"subid":"50112233","amount":27900.5,"package":"Стандарт","name1":"Дорж","status":"Идэвхтэй"}]})";
  // The scripted id differs from the page's on purpose: an answer that passed the operator's id
  // through would show OPERATOR instead of PAGE.
  answer_operator("search-lumivo", fake::json(200, found));
  const Value answer_with_id =
      answer(call(lumivoAjaxSearch, R"({"prodno":"50112233","id":"PAGE"})"));
  EXPECT_EQ(answer_with_id["id"], "PAGE");
  EXPECT_EQ(answer_with_id["subids"][0], Value({{"subid", "50112233"},
                                                {"amount", 27900.5},
                                                {"package", "Стандарт"},
                                                {"name1", "Дорж"},
                                                {"status", "Идэвхтэй"}}));
  // With no id in the request the handler makes one of 14 characters, and the same one must appear
  // in the command and in the answer.
  const Value fresh = answer(call(lumivoAjaxSearch, R"({"prodno":"50112233"})"));

  const auto commands = operator_commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], Value({{"cmd", "search-lumivo"}, {"prodno", "50112233"}, {"id", "PAGE"}}));
  const std::string id = commands[1]["id"];
  EXPECT_EQ(id.size(), 14u);
  EXPECT_EQ(fresh["id"], id);
}

TEST_F(LumivoTest, SearchFailuresReachThePage) {
  answer_operator(
      "search-lumivo",
      fake::json(200, R"({"code":"001","msg":"Гэрээ олдсонгүй.","id":"x","prodtype":""})"));
  const Value missing = answer(call(lumivoAjaxSearch, R"({"prodno":"1","id":"P"})"));
  EXPECT_EQ(missing,
            Value({{"code", "001"}, {"msg", "Гэрээ олдсонгүй."}, {"id", "P"}, {"prodtype", ""}}));

  // Scripting the same command again replaces the 001 answer, so this search meets an HTTP failure
  // and reports U002.
  answer_operator("search-lumivo", fake::json(503, "{}"));
  EXPECT_EQ(answer(call(lumivoAjaxSearch, R"({"prodno":"1"})"))["response"]["response_code"],
            "U002");
  // Here prodno is a number instead of text. The error comes back under HTTP 200, and the command
  // count stays at the two earlier searches.
  const http::Response broken = call(lumivoAjaxSearch, R"({"prodno":50112233})");
  EXPECT_EQ(broken.status, 200);
  EXPECT_EQ(answer(broken)["response"]["response_code"], "U001");
  EXPECT_EQ(operator_commands().size(), 2u);
}

TEST_F(LumivoTest, PagesCarryTheFormOn) {
  // Phone and Subid differ in their last digit so that a mix-up would show, and %2B must arrive
  // decoded as a plus sign.
  const std::string form = "Phone=50112233&Subid=50112234&Amount=27900&DbRefNo=R1&Package=Кино%2B";
  const Value shown = {{"phone", "50112233"},
                       {"amount", "27900"},
                       {"db_ref_no", "R1"},
                       {"package", "Кино+"},
                       {"subid", "50112234"}};
  const http::Response detail = call(lumivoPaymentDetailView, form, kForm);
  EXPECT_EQ(rendered_template(detail), "lumivo/payment_detail.html");
  EXPECT_EQ(rendered_data(detail), shown);

  Value carried = shown;
  carried["glTour"] = "kiosk";
  const http::Response transaction = call(lumivoPaymentTransactionView, form, kForm);
  EXPECT_EQ(rendered_template(transaction), "lumivo/payment_transaction.html");
  EXPECT_EQ(rendered_data(transaction), carried);

  // A field the form does not know fails the whole page instead of being dropped.
  for (const auto handler : {lumivoPaymentDetailView, lumivoPaymentTransactionView})
    EXPECT_EQ(call(handler, form + "&Extra=1", kForm).status, 500);
}

}  // namespace
}  // namespace zk
