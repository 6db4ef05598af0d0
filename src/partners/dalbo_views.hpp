// Home internet: the bill payment and top-up pages of home-internet numbers. Their lookups and
// payments are the operator's, with the home-internet company word.
#pragma once

#include "http/context.hpp"

namespace zk {

void dalboInternetHomeView(http::Context& c);
void dalboInternetPaymentView(http::Context& c);
void dalboInternetPaymentTransactionView(http::Context& c);
void dalboInternetUnitView(http::Context& c);
void dalboInternetUnitTransactionView(http::Context& c);

}  // namespace zk
