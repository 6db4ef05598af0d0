// The page scripts' language endpoints.
#pragma once

#include "http/context.hpp"
#include "http/router.hpp"

namespace zk {

void ajaxGetLocaleView(http::Context& c);
void ajaxSetLocaleView(http::Context& c);

}  // namespace zk
