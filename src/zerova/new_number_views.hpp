// A new number: the number, package and card pages, the contract and payment pages, the number
// search, promotion-code, number, debt, SIM, price and owner checks, and the creation of the
// number paid by card, by QR or free (also from the tourist pages).
#pragma once

#include "http/context.hpp"

namespace zk {

void zerovaNewNumberView(http::Context& c);
void zerovaPromoNewNumberView(http::Context& c);
void zerovaNewNumberPackageView(http::Context& c);
void zerovaNewNumberCardsView(http::Context& c);
void zerovaNewNumberPersonalInfoView(http::Context& c);
void zerovaNewNumberOtherInfoView(http::Context& c);
void zerovaNewNumberPirvacyPolicyView(http::Context& c);
void zerovaNewNumberTransactionView(http::Context& c);

void ajaxNumberSearchView(http::Context& c);
void ajaxCheckPromoCodeView(http::Context& c);
void ajaxMsisdnCheckView(http::Context& c);
void ajaxCheckUserDebitView(http::Context& c);
void ajaxCheckSimView(http::Context& c);
void ajaxGetMsisdnRegPriceView(http::Context& c);
void ajaxCheckMsisdnUserView(http::Context& c);

void ajaxCreateNewNumberView(http::Context& c);
void ajaxPassCreateNumberView(http::Context& c);
void ajaxTourCreateNewNumberView(http::Context& c);

}  // namespace zk
