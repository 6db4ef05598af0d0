// The operator's home screens: which template each route renders, with which context, by kiosk
// mode and promotions; and the pages themselves.
#include <gtest/gtest.h>

#include "../kiosk/kiosk_server.hpp"
#include "core/globals.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using fake::kTwoPromos;
using fake::SameJson;

// Held as a std::string so that the page test can join it to literals with +.
const std::string kVersion(glVersion);

class ZerovaHomeTest : public fake::KioskServerTest {};

// Builds the context a page is expected to get. The version and the mode are in each one, and the
// pairs in more are added on top, so an empty list gives exactly those two keys. A pair with a key
// already present would replace its value.
Json context(const std::string& tour, std::initializer_list<std::pair<const char*, Json>> more) {
  Json data = {{"current_version", kVersion}, {"glTour", tour}};
  for (const auto& [key, value] : more) data[key] = value;
  return data;
}

// Each row sets the mode and the promotions, requests the route and compares the last rendered
// template and its data with the row. A new mode or route needs its own rows here.
TEST_F(ZerovaHomeTest, EachHomeRouteFollowsItsDecisionTable) {
  struct Case {
    std::string path;
    std::string tour;
    // An absent value and a text without usable promotions are separate cases: the first reads
    // back from glPromopath as an empty string, while "{}" reads back as "{}".
    std::optional<std::string> promos;
    std::string tmpl;
    Json context;
  };
  const Json promos = Json::parse(kTwoPromos);
  // The pages that take promotions get an empty array, not a missing key, when there are none or
  // the text does not parse, as in the "not json" row.
  const Json none = Json::array();
  // The same promotions lead to different pages. With two of them, /zerova/home in kiosk mode
  // renders home.html without a promos key, in adkiosk mode it renders tour_sim/home.html with
  // them, and /zerova/zer_home in adkiosk mode ignores them.
  const std::vector<Case> cases = {
      {"/zerova/home", "kiosk", kTwoPromos, "home.html", context("kiosk", {})},
      {"/zerova/home", "kiosk", std::nullopt, "zerova/home.html", context("kiosk", {})},
      {"/zerova/home", "kiosk", "{}", "zerova/home.html", context("kiosk", {})},
      {"/zerova/home", "adkiosk", kTwoPromos, "tour_sim/home.html",
       context("adkiosk", {{"promos", promos}, {"CurLocale", "en-US"}})},
      {"/zerova/home", "toursim", std::nullopt, "tour_sim/home.html",
       context("toursim", {{"promos", none}, {"CurLocale", "en-US"}})},
      {"/zerova/zer_home", "kiosk", kTwoPromos, "home.html",
       context("kiosk", {{"promos", promos}, {"CurLocale", "en-US"}})},
      {"/zerova/zer_home", "kiosk", "[]", "zerova/home.html", context("kiosk", {})},
      {"/zerova/zer_home", "adkiosk", kTwoPromos, "zerova/home.html", context("adkiosk", {})},
      {"/zerova/zer_home", "toursim", kTwoPromos, "zerova/home.html", context("toursim", {})},
      {"/zerova/pre_home", "adkiosk", kTwoPromos, "home.html",
       context("adkiosk", {{"promos", promos}})},
      {"/zerova/pre_home", "kiosk", kTwoPromos, "home.html",
       context("kiosk", {{"promos", promos}})},
      {"/zerova/pre_home", "kiosk", std::nullopt, "zerova/home.html",
       context("kiosk", {{"promos", none}})},
      {"/zerova/pre_home", "toursim", "not json", "zerova/home.html",
       context("toursim", {{"promos", none}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.tour + " " + c.promos.value_or("(none)"));
    test::UseKioskMode(c.tour);
    set_promos(c.promos);
    ::testing::internal::CaptureStdout();
    const auto page = get(c.path);
    // Ends the capture before the assertions, because a failing ASSERT leaves the test at once and
    // would otherwise leave stdout captured.
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Guards the back() calls below, which are undefined on an empty list.
    ASSERT_FALSE(rendered().empty());
    EXPECT_EQ(rendered().back().name, c.tmpl);
    EXPECT_TRUE(SameJson(rendered().back().data, c.context)) << rendered().back().data.dump();
    // The request leaves the stored text as it was set, even when it is not valid JSON.
    EXPECT_EQ(glPromopath.get(), c.promos.value_or(""));
    // The locale is printed for each row, also where the expected context has no CurLocale.
    EXPECT_NE(out.find("CurLocale en-US\n"), std::string::npos) << out;
    EXPECT_EQ(page.code, 200);
  }
}

TEST_F(ZerovaHomeTest, PagesShowTheirTilesAndPromotions) {
  struct Case {
    std::string path;
    std::optional<std::string> promos;
    // Fragments that must occur somewhere in the body; their order is not checked.
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"/zerova/zer_home",
       kTwoPromos,
       {"<!-- " + kVersion + " -->", R"(<video src="/ajax/get_promo_video/7")", "Шинэ багц",
        R"(menu_key="ZerovaNewNumber")"}},
      {"/zerova/home", kTwoPromos, {"<!-- " + kVersion + " -->", R"(menu_key="ZerovaOther")"}},
      {"/zerova/pre_home",
       std::nullopt,
       {"ЗЕРОВА", "ТӨЛБӨР", "ДАТА БАГЦ", R"(action="/zerova/new-number")",
        R"(href="/zerova/additional")"}},
      {"/zerova/additional",
       std::nullopt,
       {"БУСАД ҮЙЛЧИЛГЭЭ", R"(href="/zerova/additional/upsell")", R"(menu_key="ZerovaViewPuk")",
        "PUK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    set_promos(c.promos);
    const auto page = get(c.path);
    EXPECT_EQ(page.code, 200);
    for (const std::string& text : c.texts)
      EXPECT_NE(page.body.find(text), std::string::npos) << text;
  }
  // The home screen without promotions has no media.
  EXPECT_EQ(get("/zerova/pre_home").body.find("get_promo_video"), std::string::npos);
  // /zerova/home on the standard kiosk gives the promotional home without the promotions.
  set_promos(kTwoPromos);
  // The first row above found the video for these same promotions on /zerova/zer_home, so its
  // absence here comes from the context this route passes, not from the promotions.
  EXPECT_EQ(get("/zerova/home").body.find("get_promo_video"), std::string::npos);
}

TEST_F(ZerovaHomeTest, OtherServicesPageHasNoContext) {
  get("/zerova/additional");
  ASSERT_FALSE(rendered().empty());
  EXPECT_EQ(rendered().back().name, "zerova/additional_services.html");
  // The data must be an empty object; a JSON null would not compare equal.
  EXPECT_EQ(rendered().back().data, Json::object());
}

}  // namespace
}  // namespace zk
