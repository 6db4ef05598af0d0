// Standard Base64 (RFC 4648 alphabet, '=' padding), as HTTP Basic credentials use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk {

std::string Base64Encode(std::string_view bytes);

// The bytes of a standard Base64 text; line breaks (CR, LF) are skipped as mail-style wrapping
// puts them. Nothing for any other character outside the alphabet or padding that is not at the
// end of a group of four.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace zk
