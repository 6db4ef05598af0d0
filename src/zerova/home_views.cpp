#include "zerova/home_views.hpp"

#include <string>
#include <vector>

#include "core/globals.hpp"
#include "kiosk/home_views.hpp"
#include "log/log.hpp"
#include "peers/exchange.hpp"

namespace zk {
namespace {

constexpr const char* kPromoHome = "home.html";
constexpr const char* kOperatorMenu = "zerova/home.html";
constexpr const char* kTouristHome = "tour_sim/home.html";

// What every home screen depends on, read afresh for each request.
struct Home {
  std::shared_ptr<const StartupSettings> startup;
  std::string locale;
  std::vector<PromoJSON> promos;

  bool kiosk() const { return startup->Mode == KioskMode::Kiosk; }
  Json context() const {
    return {{"current_version", std::string(glVersion)}, {"glTour", startup->Tour}};
  }
};

Home readHome() {
  Home home{Startup(), CurLocale.get(), {}};
  peers::print_line("CurLocale " + home.locale);
  home.promos = ReadPromos();
  return home;
}

}  // namespace

// The standard kiosk shows its promotional home without the promotions themselves; every other
// mode has the tourist home here.
void zerovaHomeView(http::Context& c) {
  const Home home = readHome();
  Json data = home.context();
  if (!home.kiosk()) {
    const Json promos = encode(home.promos);
    LOGDebug("promos :%s", promos.dump().c_str());
    data["promos"] = promos;
    data["CurLocale"] = home.locale;
    return c.render(kTouristHome, data);
  }
  c.render(home.promos.empty() ? kOperatorMenu : kPromoHome, data);
}

void zerovaMainHomeView(http::Context& c) {
  const Home home = readHome();
  Json data = home.context();
  if (!home.kiosk() || home.promos.empty()) return c.render(kOperatorMenu, data);
  data["promos"] = encode(home.promos);
  data["CurLocale"] = home.locale;
  c.render(kPromoHome, data);
}

// Reached from the tourist screens, so promotions count in every mode.
void zerovaPreHomeView(http::Context& c) {
  const Home home = readHome();
  Json data = home.context();
  data["promos"] = encode(home.promos);
  c.render(home.promos.empty() ? kOperatorMenu : kPromoHome, data);
}

void zerovaAdditionalServicesView(http::Context& c) {
  c.render("zerova/additional_services.html", Json::object());
}

}  // namespace zk
