// IPTV bill payment: the subscriber search and the search, detail and transaction pages. The
// payment goes through the operator's bill payment with the IPTV company word.
#pragma once

#include "http/context.hpp"

namespace zk {

void lumivoPaymentView(http::Context& c);
void lumivoPaymentDetailView(http::Context& c);
void lumivoPaymentTransactionView(http::Context& c);

// The subscriptions under a contract or administrator number.
void lumivoAjaxSearch(http::Context& c);

}  // namespace zk
