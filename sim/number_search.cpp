#include "sim/number_search.hpp"

#include <array>
#include <cctype>
#include <charconv>

namespace zk::sim {
namespace {

int page_number(const std::string& text) {
  int page = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
  return error == std::errc() && end == text.data() + text.size() && page > 0 ? page : 1;
}

}  // namespace

bool matches_pattern(std::string_view number, std::string_view pattern) {
  if (number.size() != pattern.size()) return false;
  std::array<char, 26> digit_of{};  // letter -> digit it stands for, 0 while unbound
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char n = number[i];
    const char p = pattern[i];
    if (!std::isdigit(static_cast<unsigned char>(n))) return false;
    if (p == '*') continue;
    if (std::isdigit(static_cast<unsigned char>(p))) {
      if (n != p) return false;
      continue;
    }
    if (p < 'A' || p > 'Z') return false;
    char& bound = digit_of[static_cast<std::size_t>(p - 'A')];
    if (bound == 0) {
      for (const char other : digit_of)
        if (other == n) return false;  // another letter already stands for this digit
      bound = n;
    } else if (bound != n) {
      return false;
    }
  }
  return true;
}

FoundNumbers search_numbers(const Json& numbers, const std::string& wishtype,
                            const std::string& pattern, const std::string& page) {
  const int page_size = numbers.value("pagesize", kNumberPageSize);
  const Json family = numbers.value("wishtypes", Json::object()).value(wishtype, Json::array());
  const int first_row = (page_number(page) - 1) * page_size + 1;
  FoundNumbers found{.PageSize = page_size};
  for (const auto& number : family) {
    if (!number.is_string() || !matches_pattern(number.get<std::string>(), pattern)) continue;
    const int row = ++found.Cnt;
    if (row >= first_row && row < first_row + page_size)
      found.Nums.push_back({number.get<std::string>(), std::to_string(row)});
  }
  return found;
}

}  // namespace zk::sim
