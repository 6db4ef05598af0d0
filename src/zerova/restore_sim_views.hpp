// SIM restore: the number and identity page, the price behind the ownership check, and the restore
// paid by card, by QR or free, before the new SIM leaves the dispenser.
#pragma once

#include "http/context.hpp"

namespace zk {

void zerovaRestoreSimView(http::Context& c);
void zerovaActionRestoreSimView(http::Context& c);

void ajaxCheckRestoreSimView(http::Context& c);
void ajaxRestoreSimView(http::Context& c);
void ajaxPassRestoreSimView(http::Context& c);

}  // namespace zk
