// Satellite TV: account top-up, package extension and leasing instalment, each a search, choice
// and transaction page over the account check; the payments go through the one payment order.
#pragma once

#include "http/context.hpp"

namespace zk {

void tvxaHomeView(http::Context& c);
void tvxaChargeView(http::Context& c);
void tvxaChargeTransactionView(http::Context& c);
void tvxaUpsellView(http::Context& c);
void tvxaUpsellChoseView(http::Context& c);
void tvxaUpsellTransactionView(http::Context& c);
void tvxaLeasingView(http::Context& c);
void tvxaLeasingChoseView(http::Context& c);
void tvxaLeasingTransactionView(http::Context& c);

// The account behind a smart-card or admin number.
void ajaxtivexaCheckView(http::Context& c);
// The main packages in their display order, each with its prices per period.
void ajaxtivexaMainPackagesView(http::Context& c);

// Card: the device sale, then the operator command, then the confirmation.
void ajaxTivexaChargeView(http::Context& c);
void ajaxTivexaUpsellView(http::Context& c);
void ajaxTivexaLeasingView(http::Context& c);
// QR: the operator command with the paid QR sale, confirmed on the operator's success.
void ajaxPassTivexaChargeView(http::Context& c);
void ajaxPassTivexaUpsellView(http::Context& c);
void ajaxPassTivexaLeasingView(http::Context& c);

}  // namespace zk
