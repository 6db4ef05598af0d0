// The tourist SIM screens of a kiosk for foreign visitors (kiosk mode "toursim").
#pragma once

#include "http/context.hpp"

namespace zk {

// The tourist start page: the tourist and expat offers. Also the start page "/" in mode "toursim".
void toursimHomeView(http::Context& c);

}  // namespace zk
