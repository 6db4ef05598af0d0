// Subscriber lookup and bill payment: the search and transaction pages, the subscriber info and
// invoice lookups (reused by other services' pages), and the card and QR payment endpoints.
#pragma once

#include "http/context.hpp"

namespace zk {

void zerovaPaymentView(http::Context& c);
void zerovaPaymentTransactionView(http::Context& c);

void ajaxInfoView(http::Context& c);
void ajaxInvoiceView(http::Context& c);
// Card: the device sale, then the operator's "pay", then the confirmation.
void ajaxPaymentSendPaymentView(http::Context& c);
// QR: the operator's "pay" with the page's inquiry answer as the sale; never confirmed.
void ajaxSendPaymentView(http::Context& c);

}  // namespace zk
