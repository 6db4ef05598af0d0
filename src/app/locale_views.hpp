// The page scripts' language endpoints.
#pragma once

#include "http/context.hpp"

namespace zk {

void ajaxGetLocaleView(http::Context& c);
void ajaxSetLocaleView(http::Context& c);

}  // namespace zk
