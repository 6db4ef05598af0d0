// The IP-phone service: its menu, the top-up pages, the new-number pages (number, package, card,
// contract and payment), the coupon check and the creation of a number paid by card, by QR or
// free.
#pragma once

#include "http/context.hpp"

namespace zk {

void kv90HomeView(http::Context& c);
void kv90UnitView(http::Context& c);
void kv90UnitTransactionView(http::Context& c);

void kv90NewNumberView(http::Context& c);
void kv90NewNumberPackageSelectView(http::Context& c);
void kv90NewNumberCardSelectView(http::Context& c);
void kv90NewNumberPersonalInfoView(http::Context& c);
void kv90NewNumberOtherInfoView(http::Context& c);
void kv90NewNumberTransactionView(http::Context& c);

void kv90AjaxCouponCodeView(http::Context& c);
void ajaxKV90CreateNewNumberView(http::Context& c);
void ajaxPassKV90CreateNumberView(http::Context& c);

}  // namespace zk
