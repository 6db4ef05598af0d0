// Data packages: the number and package page, the payment page, the operator's package list, and
// the package paid by card or by QR.
#pragma once

#include "http/context.hpp"

namespace zk {

void zerovaDataPackageView(http::Context& c);
void zerovaDataPackageTransactionView(http::Context& c);

void ajaxGetDataPackageView(http::Context& c);
void ajaxSendDataPackageView(http::Context& c);
void ajaxPassDataPackageView(http::Context& c);

}  // namespace zk
