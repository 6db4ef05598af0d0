// The PUK code of a number, shown once the operator confirms that the identified citizen owns it.
#pragma once

#include "http/context.hpp"

namespace zk {

void zerovaPukCodeView(http::Context& c);
void ajaxPukCodeView(http::Context& c);

}  // namespace zk
