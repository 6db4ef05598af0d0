/*
 * Turns a version into a string whose plain comparison follows numeric order, by putting each
 * number's digit count before its digits and copying other characters unchanged.
 */
#include "update/version_ordinal.hpp"

#include <algorithm>
#include <stdexcept>

namespace zk {
namespace {

constexpr std::string_view kDigits = "0123456789";

// The digits of a number without its leading zeros; "0" for zeros only.
std::string_view Significant(std::string_view digits) {
  // Stopping at size - 1 keeps the last zero of "000"; digits must not be empty, or the
  // subtraction wraps.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return digits;
}

}  // namespace

std::string VersionOrdinal(std::string_view version) {
  std::string ordinal;
  ordinal.reserve(version.size() + 1);
  while (!version.empty()) {
    const auto run = std::min(version.find_first_not_of(kDigits), version.size());
    if (run == 0) {
      ordinal += version.front();
      version.remove_prefix(1);
      continue;
    }
    const std::string_view number = Significant(version.substr(0, run));
    if (number.size() > kMaxVersionDigits)
      throw std::invalid_argument("version number of " + std::to_string(number.size()) + " digits");
    // With leading zeros gone, more digits means a larger number: 9 becomes byte 1 and "9", 10
    // becomes byte 2 and "10", so 1.9 sorts before 1.10.
    ordinal += static_cast<char>(number.size());
    ordinal += number;
    version.remove_prefix(run);
  }
  return ordinal;
}

}  // namespace zk
