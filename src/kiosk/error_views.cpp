#include "kiosk/error_views.hpp"

#include <cctype>
#include <string>

#include "core/globals.hpp"

namespace zk {

bool IsPageNavigation(const http::Context& c) {
  std::string accept = c.header("Accept");
  for (char& ch : accept) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return accept.find("text/html") != std::string::npos;
}

void kioskErrorPageView(http::Context& c) {
  if (!IsPageNavigation(c)) return;
  const int status = c.response().status;
  // The tourist kiosk speaks the language chosen on its screen; the operator screens are Mongolian.
  const auto startup = Startup();
  const bool tourist = startup->Mode == KioskMode::TourSim;
  const Json data = {
      {"status", status},
      {"layout", tourist ? "pre_master.html" : "master.html"},
      {"locale", tourist ? CurLocale.get() : "mn-MN"},
      {"glTour", startup->Tour},
      {"CurLocale", CurLocale.get()},
  };
  c.render("error.html", data, status);
}

}  // namespace zk
