// The ownership check in front of a number's private services (its PUK code, a new SIM): the
// operator must confirm that the identified citizen owns the number.
#pragma once

#include <optional>

#include "http/context.hpp"
#include "zerova/restore_sim_records.hpp"

namespace zk {

// Reads the page's number and register number and has the operator check the ownership. Returns
// the request when the citizen owns the number; otherwise the page has been answered (the error
// form for a body that does not decode (U001) or a client failure, the ownership answer's code and
// message for a refusal) and nothing is returned.
std::optional<ZerovaCheckRestoreSimBaseReqJSON> ReadOwnedNumber(http::Context& c);

}  // namespace zk
