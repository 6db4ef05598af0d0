// The operator's menus: the home screens (which template depends on the kiosk mode and on whether
// promotions are configured) and the other-services menu.
#pragma once

#include "http/context.hpp"

namespace zk {

void zerovaHomeView(http::Context& c);
void zerovaMainHomeView(http::Context& c);
void zerovaPreHomeView(http::Context& c);
void zerovaAdditionalServicesView(http::Context& c);

}  // namespace zk
