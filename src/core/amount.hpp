// Amounts travel as decimal digit strings of whole currency units. Where the kiosk needs the number
// (sums, the journal) it is a signed 64-bit integer, and a text that is empty or not a whole number
// counts as 0. What the kiosk charges or gives away is read strictly instead (ReadAmount): a page
// that formats an amount differently must not make it read as another one, or as nothing.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace zk {

inline std::int64_t ParseAmount(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end ? value : 0;
}

// The most one sale may be: what the card reader's amount field holds (12 digits of hundredths).
inline constexpr std::size_t kMaxAmountDigits = 10;
inline constexpr std::int64_t kMaxAmount = 9'999'999'999;

// A plain whole amount: decimal digits only (no sign, blank, separator, fraction or exponent),
// no leading zero, at most kMaxAmount. Nothing for any other text, the empty one included.
inline std::optional<std::int64_t> ReadAmount(std::string_view text) {
  if (text.empty() || text.size() > kMaxAmountDigits || (text.size() > 1 && text.front() == '0'))
    return std::nullopt;
  std::int64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  return value;
}

}  // namespace zk
