/*
 * Renders the home-internet pages. The two transaction pages first bind the posted unit form and
 * render only when BindUnitForm returns one; the other three read nothing from the request.
 */
#include "partners/dalbo_views.hpp"

#include <string>

#include "core/globals.hpp"
#include "zerova/unit_form.hpp"

namespace zk {

void dalboInternetHomeView(http::Context& c) {
  Json data = {{"current_version", std::string(glVersion)}};
  // Outside test mode the is_test key is left out, not set to false.
  if (glIsTest.get() == "true") data["is_test"] = "true";
  c.render("dalbo_internet/home.html", data);
}

void dalboInternetPaymentView(http::Context& c) {
  c.render("dalbo_internet/payment.html", {{"glTour", Startup()->Tour}});
}

void dalboInternetPaymentTransactionView(http::Context& c) {
  if (auto form = BindUnitForm(c))
    c.render("dalbo_internet/payment_transaction.html", UnitTransactionData(*form));
}

void dalboInternetUnitView(http::Context& c) {
  c.render("dalbo_internet/unit.html", Json::object());
}

void dalboInternetUnitTransactionView(http::Context& c) {
  if (auto form = BindUnitForm(c))
    c.render("dalbo_internet/unit_transaction.html", UnitTransactionData(*form));
}

}  // namespace zk
