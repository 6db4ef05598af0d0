// The free-number search: pattern matching and paging with row numbers.
#include "sim/number_search.hpp"

#include <gtest/gtest.h>

namespace zk::sim {
namespace {

// A star stands for any one digit. A letter takes the digit at its first place and must find it
// again at its later ones, and two letters may not share a digit: for 8***AABB, 80112233 gives A=2
// and B=3.
TEST(NumberSearch, PatternsMatchDigitsWildcardsAndLetterGroups) {
  struct Case {
    const char* number;
    const char* pattern;
    bool matches;
  };
  // Number and pattern must agree in length, and a star does not match the "x" in 8811000x. A
  // character with no meaning in a pattern, such as "?", or an empty pattern matches nothing.
  const Case cases[] = {
      {"88110001", "88110001", true},  {"88110001", "88******", true},
      {"88110001", "86******", false}, {"80112233", "8***AABB", true},
      {"80112222", "8***AABB", false},  // A and B must differ
      {"80111111", "8**AAAAA", true},  {"80111211", "8**AAAAA", false},
      {"88008800", "**AB**AB", false},                                  // A=0, B=0
      {"88018801", "**AB**AB", true},  {"8811000", "88******", false},  // length differs
      {"8811000x", "88******", false}, {"88110001", "8811000?", false},
      {"88110001", "", false},
  };
  for (const auto& [number, pattern, expected] : cases)
    EXPECT_EQ(matches_pattern(number, pattern), expected) << number << " ~ " << pattern;
}

// Four of the five premium numbers start with 88. At two per page, page 2 starts at row (2-1)*2+1
// = 3, and Cnt stays 4 as the size of the whole result, not of the page.
TEST(NumberSearch, PagesCarryRowNumbersOfTheWholeResult) {
  Json numbers = {{"pagesize", 2},
                  {"wishtypes",
                   {{"premium", {"88000001", "86000002", "88000003", "88000004", "88000005"}},
                    {"smart", {"85000001"}}}}};
  const auto rows = [](const FoundNumbers& found) {
    std::vector<std::string> out;
    for (const auto& n : found.Nums) out.push_back(n.Min + "#" + n.RwNum);
    return out;
  };
  FoundNumbers first = search_numbers(numbers, "premium", "88******", "1");
  EXPECT_EQ(first.Cnt, 4);
  EXPECT_EQ(first.PageSize, 2);
  EXPECT_EQ(rows(first), (std::vector<std::string>{"88000001#1", "88000003#2"}));
  EXPECT_EQ(rows(search_numbers(numbers, "premium", "88******", "2")),
            (std::vector<std::string>{"88000004#3", "88000005#4"}));
  EXPECT_TRUE(search_numbers(numbers, "premium", "88******", "3").Nums.empty());
  // A page that is empty, zero, negative or not a number is taken as page 1, while a page past the
  // end, such as 3 above, is simply empty.
  for (const char* odd_page : {"", "0", "-1", "x"})
    EXPECT_EQ(rows(search_numbers(numbers, "premium", "88******", odd_page)), rows(first));
  // A wish type that the data lacks gives an empty result, not an error.
  EXPECT_EQ(search_numbers(numbers, "hybrid", "8*******", "1").Cnt, 0);
  // In JSON the members are MIN and RWNUM, and the row number is a string while cnt and pagesize
  // are numbers.
  EXPECT_EQ(encode(search_numbers(numbers, "smart", "85******", "1")).dump(),
            R"({"id":"","cnt":1,"pagesize":2,"nums":[{"MIN":"85000001","RWNUM":"1"}]})");
}

}  // namespace
}  // namespace zk::sim
