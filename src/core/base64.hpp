// Standard Base64 (RFC 4648 alphabet, '=' padding), as HTTP Basic credentials use it.
#pragma once

#include <string>
#include <string_view>

namespace zk {

std::string Base64Encode(std::string_view bytes);

}  // namespace zk
