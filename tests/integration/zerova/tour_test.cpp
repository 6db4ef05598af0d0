// The tourist start page: where the route table puts it by kiosk mode, what its handler passes to
// the template, and the page in the kiosk's language.
#include <gtest/gtest.h>

#include "../kiosk/kiosk_server.hpp"
#include "core/globals.hpp"
#include "kiosk/home_views.hpp"
#include "support/startup.hpp"
#include "zerova/tour_views.hpp"

namespace zk {
namespace {

using fake::SameJson;
using Handler = void (*)(http::Context&);

// Looks the handler up in the route table without serving a request, so the tests compare function
// pointers and never render a page.
class TourStartRouteTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    set_env("ZERKIOSK_MONITOR_URL", fake::refused_url());
  }

  // The handler the application built for this kiosk mode routes `path` to.
  Handler handler_for(const std::string& mode, const std::string& path) {
    // The mode goes in before BuildApp, and every call builds a fresh application, so each case
    // sees the routes chosen under its own mode.
    set_setting("TOURSIM", mode);
    const auto app = BuildApp(/*production=*/true);
    const auto match = app->router.match("GET", path);
    if (!match) return nullptr;
    // target yields null unless the route holds a plain function pointer of exactly this type. A
    // route registered with a lambda would therefore come back as nullptr and fail the comparison,
    // just as a missing route does.
    const Handler* target = match->route.handler.target<Handler>();
    return target ? *target : nullptr;
  }
};

TEST_F(TourStartRouteTest, OnlyATouristKioskStartsAtTheTouristHome) {
  const std::vector<std::pair<std::string, Handler>> cases = {
      {"toursim", toursimHomeView}, {"kiosk", kioskHomeView},   {"adkiosk", kioskHomeView},
      {"", kioskHomeView},          {"Toursim", kioskHomeView},  // modes compare exactly
  };
  for (const auto& [mode, handler] : cases) {
    SCOPED_TRACE("mode " + mode);
    EXPECT_EQ(handler_for(mode, "/"), handler);
    // Only "/" depends on the mode; the tourist home keeps its own path in all five cases.
    EXPECT_EQ(handler_for(mode, "/tour_sim"), toursimHomeView);
  }
}

class TourHomeTest : public fake::KioskServerTest {};

TEST_F(TourHomeTest, PassesTheModeTheFormAndTheLanguage) {
  test::UseKioskMode("toursim");
  CurLocale.set("kr-KR");
  // The query's TourType=expat reaches the template as tour_type, next to the mode and the locale
  // set above.
  const auto page = get("/tour_sim?TourType=expat");
  EXPECT_EQ(page.code, 200);
  ASSERT_FALSE(rendered().empty());
  EXPECT_EQ(rendered().back().name, "tour_sim/home.html");
  EXPECT_TRUE(SameJson(rendered().back().data,
                       {{"glTour", "toursim"}, {"tour_type", "expat"}, {"CurLocale", "kr-KR"}}))
      << rendered().back().data.dump();
  for (const char* text : {R"(href="/tour_sim/expat")", R"(href="/tour_sim/home")", "외국인 거주자",
                           "관광객", "새 번호", "충전", R"(<html lang="kr-KR">)"})
    EXPECT_NE(page.body.find(text), std::string::npos) << text;
}

TEST_F(TourHomeTest, ShowsTheOffersInTheKioskLanguage) {
  // The Mongolian row also looks for the link to /zerova/pre_home; the other rows check texts
  // only.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"en-US", {"New number", "Top up", "Are you there?"}},
      {"mn-MN", {"Шинэ дугаар", "Цэнэглэх", "Та байна уу?", R"(href="/zerova/pre_home")"}},
      {"ch-CH", {"新号码", "充值", "你还在吗？"}},
      {"de-DE", {"New number", "Top up"}},  // an unknown code falls back to English
  };
  for (const auto& [locale, texts] : cases) {
    SCOPED_TRACE(locale);
    // The locale changes between requests to the same running server, so each page must follow the
    // current value.
    CurLocale.set(locale);
    const auto page = get("/tour_sim");
    EXPECT_EQ(page.code, 200);
    for (const std::string& text : texts)
      EXPECT_NE(page.body.find(text), std::string::npos) << text;
  }
}

TEST_F(TourHomeTest, AFormItCannotBindIsAnswered500WithoutAPage) {
  // The form's field is TourType, as in the first test; "tour" is unknown to it, and the error
  // text has to name it.
  const auto page = get("/tour_sim?tour=expat");
  EXPECT_EQ(page.code, 500);
  EXPECT_NE(page.body.find("tour"), std::string::npos) << page.body;
  EXPECT_TRUE(rendered().empty());
  EXPECT_TRUE(logged("error : ")) << "the binder's text goes to the standard logger";
}

}  // namespace
}  // namespace zk
