// How template values behave: truth, display text, comparison, HTML escaping. Follows Django
// where JSON has the same notion; null (and a missing variable) displays as nothing.
#pragma once

#include <string>
#include <string_view>

#include "core/record.hpp"

namespace zk::tmpl {

// Django truthiness: null, false, 0, "" and empty arrays or objects are false.
bool Truthy(const Json& v);

// Display text: strings as they are, true/false as True/False, null as nothing, numbers and
// containers as JSON.
void AppendText(const Json& v, std::string& out);
std::string Text(const Json& v);

// Escapes < > & ' " for HTML text and attribute values.
void AppendEscaped(std::string_view text, std::string& out);

// Numbers compare by value across integer and floating point.
bool Equal(const Json& a, const Json& b);
// Numbers by value, strings by bytes; anything else is never less.
bool Less(const Json& a, const Json& b);
// `item in container`: substring of a string, element of an array, key of an object.
bool Contains(const Json& container, const Json& item);

}  // namespace zk::tmpl
