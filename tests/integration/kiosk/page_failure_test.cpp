// Page routes that answer a failed or refused operator lookup with JSON instead of their page: the
// kiosk browser gets the kiosk's error page with the coded message and a way home, while any other
// caller keeps the JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiosk_server.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;

// The new number's carried form, as its pages post it.
constexpr const char* kNewNumberForm = "Msisdn=85110028&DbRefNo=20240501120000&ProdCd=P1";
// The upgrade's number page posts the number's current product.
constexpr const char* kUpsellForm =
    "Msisdn=85110028&DbRefNo=20240501120000&ProdID=P1&ProdName=Smart10";

class PageFailureTest : public fake::KioskServerTest {};

struct Case {
  std::string name;
  std::string path;
  std::string form;
  fake::Reply operatorReply;
  std::string shows;  // the coded message
};

std::vector<Case> Cases() {
  return {
      {"product list answers 999", "/zerova/new-number/package", kNewNumberForm,
       fake::json(200, R"({"code":"999","msg":"Бүтээгдэхүүн олдсонгүй"})"),
       "Бүтээгдэхүүн олдсонгүй (999)"},
      {"card list refused", "/zerova/new-number/cards", kNewNumberForm,
       fake::json(200, R"({"code":"105","msg":"Карт дууссан","amount":"0"})"),
       "Карт дууссан (105)"},
      {"price lookup fails", "/zerova/new-number/contract/other", kNewNumberForm, fake::drop(),
       "Zerova API Хүсэлт хүлээж аваагүй. (U002)"},
      {"offer lookup fails", "/zerova/additional/action-upsell", kUpsellForm, fake::drop(),
       "Zerova API Хүсэлт хүлээж аваагүй. (U002)"},
  };
}

TEST_F(PageFailureTest, ABrowserGetsTheErrorPageWithTheCodedMessage) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    operator_api.always(c.operatorReply);
    const auto page = post_form(c.path, c.form);
    EXPECT_EQ(page.code, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    EXPECT_NE(page.body.find("id=\"id_error_message\">" + c.shows + "</p>"), std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("id=\"id_error_home\" href=\"/\""), std::string::npos);
    EXPECT_NE(page.body.find("id_error_countdown"), std::string::npos);
  }
}

TEST_F(PageFailureTest, OtherCallersKeepTheJson) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    operator_api.always(c.operatorReply);
    const auto answer = post_form(c.path, c.form, "application/json, text/javascript, */*; q=0.01");
    EXPECT_EQ(answer.code, 200);
    const Json body = Json::parse(answer.body);
    const std::string code = body.contains("code")
                                 ? body["code"].get<std::string>()
                                 : body["response"]["response_code"].get<std::string>();
    EXPECT_NE(c.shows.find("(" + code + ")"), std::string::npos) << answer.body;
  }
}

}  // namespace
}  // namespace zk
