// Feeds arbitrary version strings to VersionOrdinal. It returns an ordinal, or refuses a number
// too long for its count byte with std::invalid_argument. Leading zeros never change an ordinal,
// and raising any number of a version raises its ordinal.
//
// Input: one byte choosing the number to change, then the version.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "update/version_ordinal.hpp"

namespace {

struct Run {
  std::size_t begin;
  std::size_t end;
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::vector<Run> DigitRuns(std::string_view s) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!IsDigit(s[i])) continue;
    const std::size_t begin = i;
    while (i + 1 < s.size() && IsDigit(s[i + 1])) ++i;
    runs.push_back({begin, i + 1});
  }
  return runs;
}

// The decimal number in digits, plus one.
std::string Increment(std::string digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return digits;
    }
    *it = '0';
  }
  return "1" + digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string version(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string ordinal;
  try {
    ordinal = zk::VersionOrdinal(version);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  const std::vector<Run> runs = DigitRuns(version);
  if (runs.empty()) {
    Check(ordinal == version);
    return 0;
  }
  const Run run = runs[data[0] % runs.size()];
  const std::string digits = version.substr(run.begin, run.end - run.begin);
  const std::string head = version.substr(0, run.begin);
  const std::string tail = version.substr(run.end);

  Check(zk::VersionOrdinal(head + "0" + digits + tail) == ordinal);
  try {
    Check(zk::VersionOrdinal(head + Increment(digits) + tail) > ordinal);
  } catch (const std::invalid_argument&) {
    // Only 255 nines become a number one digit too long.
    Check(digits.substr(digits.find_first_not_of('0')) == std::string(zk::kMaxVersionDigits, '9'));
  }
  return 0;
}
