// Package upgrade: the number, product and payment pages, the offer lookup, and the upgrade paid by
// card, by QR or free (no additional deposit).
#pragma once

#include "http/context.hpp"

namespace zk {

void zerovaUpSellView(http::Context& c);
void zerovaUpSellActionView(http::Context& c);
void zerovaUpSellTransactionView(http::Context& c);

void ajaxZerovaUpSellProdView(http::Context& c);
void ajaxZerovaUpSellView(http::Context& c);
void ajaxPassUpSellView(http::Context& c);

}  // namespace zk
