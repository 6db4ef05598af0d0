// Answer templates. Every answer the simulator gives is described in its data files as JSON with
// a few directives, so a new subscriber, card or command is a data edit:
//   "${name}"                  a whole string becomes the variable's JSON value (type kept)
//   "RQ${seq}"                 inside a longer string, the variable's text
//   {"$by": "msisdn", "cases": {"88110001": ...}, "default": ...}
//                              the case named by the variable's text, else the default
//   {"$use": "fragment", ...}  the named fragment with the other members merged over it
//                              (JSON merge patch: a null member removes the fragment's)
// An unknown variable expands to the empty text; a "$by" with no matching case and no default to
// null.
#pragma once

#include <string>

#include "core/record.hpp"

namespace zk::sim {

Json expand(const Json& spec, const Json& vars, const Json& fragments);

// The text a variable stands for inside a longer string: strings as they are, numbers and
// booleans as JSON writes them, anything else empty.
std::string var_text(const Json& value);

// Variables every answer may use: "now" (YYYY-MM-DD hh:mm:ss), "now14" (YYYYMMDDhhmmss), "date"
// (YYYY-MM-DD), "time" (hh:mm:ss), all local time, and "seq", a number that grows with every
// call in the process, as text.
Json common_vars();

}  // namespace zk::sim
