// The start page, the promotion media it plays and the menu availability endpoint.
#include <gtest/gtest.h>

#include <fstream>

#include "../../support/process.hpp"
#include "core/globals.hpp"
#include "kiosk_server.hpp"
#include "peers/backend_client.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using fake::kTwoPromos;
using fake::SameJson;

const std::string kVersion(glVersion);

class HomeTest : public fake::KioskServerTest {
 protected:
  // A media file of the test, holding its own name.
  std::string media(const std::string& name) {
    // The content is the name, so a test can tell from the response body which file was served.
    // The temporary stream closes at the end of its statement, so the file is complete before its
    // path is returned.
    const std::filesystem::path path = files.path() / name;
    std::ofstream(path, std::ios::binary) << name;
    return path.string();
  }

  testing::TempDir files;
};

TEST_F(HomeTest, StartPageShowsPromotionsOnlyOnTheStandardKiosk) {
  struct Case {
    std::string tour;
    // nullopt removes the setting, which is a different case from a list that is present but
    // empty.
    std::optional<std::string> promos;
    std::string tmpl;
    Json context;
  };
  const Json promos = Json::parse(kTwoPromos);
  // home.html needs both the exact mode "kiosk" and a usable list. A missing setting, an empty
  // list and an entry whose pk is a number instead of a string all fall back to zerova/home.html,
  // whose context has no promos member.
  const std::vector<Case> cases = {
      {"kiosk",
       kTwoPromos,
       "home.html",
       {{"current_version", kVersion}, {"promos", promos}, {"glTour", "kiosk"}}},
      {"kiosk",
       std::nullopt,
       "zerova/home.html",
       {{"current_version", kVersion}, {"glTour", "kiosk"}}},
      {"kiosk", "[]", "zerova/home.html", {{"current_version", kVersion}, {"glTour", "kiosk"}}},
      {"kiosk",
       R"([{"pk":7}])",
       "zerova/home.html",
       {{"current_version", kVersion}, {"glTour", "kiosk"}}},
      {"adkiosk",
       kTwoPromos,
       "zerova/home.html",
       {{"current_version", kVersion}, {"glTour", "adkiosk"}}},
      {"toursim",
       kTwoPromos,
       "zerova/home.html",
       {{"current_version", kVersion}, {"glTour", "toursim"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tour + " " + c.promos.value_or("(none)"));
    test::UseKioskMode(c.tour);
    set_promos(c.promos);
    const auto page = get("/");
    EXPECT_EQ(page.code, 200);
    // Renders pile up over the cases, so the last one belongs to the page just fetched.
    EXPECT_EQ(rendered().back().name, c.tmpl);
    EXPECT_TRUE(SameJson(rendered().back().data, c.context)) << rendered().back().data.dump();
    // The raw setting text is kept whatever the template: "[]" and the list with the numeric pk
    // are stored as they stand, and a missing setting is stored as an empty string.
    EXPECT_EQ(glPromopath.get(), c.promos.value_or(""));
    EXPECT_NE(page.body.find("<!-- " + kVersion + " -->"), std::string::npos);
    EXPECT_NE(page.body.find(R"(menu_key="ZerovaPayment")"), std::string::npos);
    const bool promoted = c.tmpl == "home.html";
    EXPECT_EQ(page.body.find(R"(<video src="/ajax/get_promo_video/7")") != std::string::npos,
              promoted);
    EXPECT_EQ(page.body.find(R"(<img src="/ajax/get_promo_video/8")") != std::string::npos,
              promoted);
    EXPECT_EQ(page.body.find("Шинэ багц") != std::string::npos, promoted);
  }
}

TEST_F(HomeTest, StartPageKeepsTheSimStockForTheForwarder) {
  set_setting("kioskSim", "42");
  get("/");
  // SetUp cleared this global, so the value can only come from the page load above.
  EXPECT_EQ(glFwdKioskSim.get(), "42");
}

TEST_F(HomeTest, MediaComeFromTheLastMatchingPromotionOfTheLastStartPage) {
  const std::string first = media("first.mp4");
  const std::string later = media("later.mp4");
  const std::string padded = media("padded.png");
  // Two entries share pk "7" and a third has "07". Asking for 7 must give later.mp4, the last
  // entry whose pk is that exact text.
  set_promos(Json::array({{{"pk", "7"}, {"file", first}},
                          {{"pk", "7"}, {"file", later}},
                          {{"pk", "07"}, {"file", padded}}})
                 .dump());
  get("/");
  // Changes the setting without loading the start page, so the cases below must still be answered
  // from the earlier list.
  set_promos(Json::array({{{"pk", "7"}, {"file", padded}}}).dump());

  struct Case {
    std::string path;
    long code;
    std::string body;
  };
  // The number in the path is parsed first: 007 becomes 7 and finds "7", and the entry "07" is
  // never matched. 3000000000 is above 2147483647, the largest signed 32-bit value, and is not
  // found, just like an unknown number or letters.
  const std::vector<Case> cases = {
      {"/ajax/get_promo_video/7", 200, "later.mp4"},
      {"/ajax/get_promo_video/007", 200, "later.mp4"},
      {"/ajax/get_promo_video/9", 404, ""},
      {"/ajax/get_promo_video/abc", 404, ""},
      {"/ajax/get_promo_video/3000000000", 404, ""},
  };
  for (const Case& c : cases) {
    const auto answer = get(c.path);
    EXPECT_EQ(answer.code, c.code) << c.path;
    if (c.code == 200) {
      EXPECT_EQ(answer.body, c.body) << c.path;
    }
  }

  get("/");  // the start page reads the list again
  EXPECT_EQ(get("/ajax/get_promo_video/7").body, "padded.png");
}

TEST_F(HomeTest, MediaPathsAreOpenedWithBackslashesDoubled) {
  // The file's real name holds two backslashes, while the setting below holds one. The file is
  // found only if the kiosk doubles the backslash before opening it; the escaping done by dump is
  // undone again when the list is parsed.
  media("promo\\\\clip.mp4");
  set_promos(
      Json::array({{{"pk", "3"}, {"file", (files.path() / "promo\\clip.mp4").string()}}}).dump());
  get("/");
  const auto answer = get("/ajax/get_promo_video/3");
  EXPECT_EQ(answer.code, 200);
  EXPECT_EQ(answer.body, "promo\\\\clip.mp4");
}

TEST_F(HomeTest, MediaBeforeAnyStartPageIsNotFound) {
  ::testing::internal::CaptureStdout();
  // SetUp left the promotion list as an empty string, which is not valid JSON. The server runs in
  // this process, so its error line lands in the captured output.
  const auto answer = get("/ajax/get_promo_video/1");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer.code, 404);
  EXPECT_NE(out.find("Json error : "), std::string::npos) << out;
}

TEST_F(HomeTest, MenuFlagsAnswerInRequestOrder) {
  monitor.always(fake::json(
      200, R"({"status_code":"200","ret":{"zerova_payment":true,"kv90_new_number":true}})"));
  // Called directly, so the flags are in place before the post. It replaces nothing in the kiosk's
  // peers: the monitor answers only because the line above overrode the fixture's failing reply.
  GetMenuFromMonitor();
  const auto answer =
      post("/ajax/check-menu-disabled",
           R"({"menu_keys":["ZerovaPayment","ZerovaCharge","ZerovaPayment","KV90NewNumber",)"
           R"("zerova_payment","zerovapayment","Nonsense"]})");
  EXPECT_EQ(answer.code, 200);
  // One entry for each requested key, repeats included. Keys match by exact case and by the page's
  // spelling, so the monitor's own zerova_payment is false here. A flag the monitor left out and
  // an unknown key are both false, not errors.
  EXPECT_EQ(answer.body, R"({"menu_data":[{"menu_key":"ZerovaPayment","status":true},)"
                         R"({"menu_key":"ZerovaCharge","status":false},)"
                         R"({"menu_key":"ZerovaPayment","status":true},)"
                         R"({"menu_key":"KV90NewNumber","status":true},)"
                         R"({"menu_key":"zerova_payment","status":false},)"
                         R"({"menu_key":"zerovapayment","status":false},)"
                         R"({"menu_key":"Nonsense","status":false}]})");
}

TEST_F(HomeTest, MenuBeforeASuccessfulFetchIsAllDisabled) {
  // Walks the record's own fields, so a menu added to it is covered without changing this test.
  for_each_field<MenuJSON>([&](const auto& field) {
    const auto answer =
        post("/ajax/check-menu-disabled", std::string(R"({"menu_keys":[")") + field.name + "\"]}");
    EXPECT_EQ(answer.body, std::string(R"({"menu_data":[{"menu_key":")") + field.name +
                               R"(","status":false}]})");
  });
}

TEST_F(HomeTest, MenuWithoutKeysAnswersNull) {
  // An empty list, a missing one and a null one all answer null, not an empty array.
  for (const char* body : {R"({"menu_keys":[]})", "{}", R"({"menu_keys":null})"})
    EXPECT_EQ(post("/ajax/check-menu-disabled", body).body, R"({"menu_data":null})") << body;
}

TEST_F(HomeTest, MenuWithAnUnreadableBodyAnswersTheJsonErrorForm) {
  // The last two are valid JSON of the wrong type: a string where the list belongs, and a number
  // inside the list. This route answers them with HTTP 200 and the error form, where the card
  // routes answer 400.
  for (const char* body : {"", "[", R"({"menu_keys":"ZerovaPayment"})", R"({"menu_keys":[1]})"}) {
    const auto answer = post("/ajax/check-menu-disabled", body);
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(answer.body, fake::ErrorForm("U001", "Интернэт сүлжээ тасарсан байна.")) << body;
  }
}

}  // namespace
}  // namespace zk
