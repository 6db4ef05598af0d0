// Amounts travel as decimal digit strings of whole currency units. Where the kiosk needs the number
// (sums, the journal) it is a signed 64-bit integer, and a text that is empty or not a whole number
// counts as 0.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace zk {

inline std::int64_t ParseAmount(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end ? value : 0;
}

}  // namespace zk
