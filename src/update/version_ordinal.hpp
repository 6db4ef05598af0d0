// Versions ordered by plain byte comparison: "zervo.1.0.3.100" after "zervo.1.0.3.80".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zk {

// How many significant digits one number of a version may have: their count must fit one byte.
inline constexpr std::size_t kMaxVersionDigits = 255;

// Every character that is no decimal digit is kept; every run of digits becomes one byte holding
// the number of its digits without leading zeros (a run of zeros is the single digit 0), followed
// by those digits. So a longer number sorts after a shorter one, and "03" equals "3". Throws
// std::invalid_argument for a number of more than kMaxVersionDigits digits, which no count byte
// could order.
std::string VersionOrdinal(std::string_view version);

}  // namespace zk
