// Prepaid top-up and dealer top-up: the search and transaction pages, the card and dealer lookups,
// and the card, tourist and QR top-up endpoints for numbers and dealer accounts.
#pragma once

#include "http/context.hpp"

namespace zk {

void zerovaUnitView(http::Context& c);
// Renders the dealer page for the action "dealer-charge", else the ordinary top-up page.
void zerovaUnitTransactionView(http::Context& c);

void ajaxCardView(http::Context& c);
void ajaxDealerCheckView(http::Context& c);
void ajaxChargeView(http::Context& c);
// The tourist kiosk's top-up: the receipt's service name comes translated from the page.
void ajaxTestChargeView(http::Context& c);
void ajaxSendChargeView(http::Context& c);
void ajaxDealerChargeView(http::Context& c);
void ajaxPassDealerChargeView(http::Context& c);

}  // namespace zk
