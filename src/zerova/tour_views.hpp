// The tourist SIM screens of a kiosk for foreign visitors (kiosk mode "toursim"): the start page,
// the tourist and expat offers, the purchase and top-up pages, and the offers and number endpoints.
#pragma once

#include "http/context.hpp"

namespace zk {

// The tourist start page: the tourist and expat offers. Also the start page "/" in mode "toursim".
void toursimHomeView(http::Context& c);
// The offers of the tourist and the expat product; the kiosk's home in mode "kiosk".
void kioskTourHomeView(http::Context& c);
void kioskTourExpatView(http::Context& c);
// The purchase page (passport, consent, payment) and the top-up page.
void zerovaTourSimNumberTransactionView(http::Context& c);
void zerovaTourUnitTransactionView(http::Context& c);

// The offers of a product (operator "newnumber-cards") and the number reserved for the visitor
// (operator "newnumber-get-tournum").
void ajaxTourSimPackageView(http::Context& c);
void ajaxTourSimNumberView(http::Context& c);

}  // namespace zk
