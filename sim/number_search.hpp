// The operator's free-number search: the numbers of one product family that fit a pattern, one
// page at a time, each with its row number in the whole result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"

namespace zk::sim {

inline constexpr int kNumberPageSize = 30;

struct FoundNumber {
  std::string Min;
  std::string RwNum;
};
ZK_RECORD(FoundNumber, ZK_OMITEMPTY(Min, "MIN"), ZK_OMITEMPTY(RwNum, "RWNUM"));

struct FoundNumbers {
  std::string Id{};
  int Cnt = 0;
  int PageSize = 0;
  std::vector<FoundNumber> Nums{};
};
ZK_RECORD(FoundNumbers, ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Cnt, "cnt"),
          ZK_OMITEMPTY(PageSize, "pagesize"), ZK_OMITEMPTY(Nums, "nums"));

// A pattern position is a digit (that digit), "*" (any digit) or a letter: equal letters stand
// for equal digits and different letters for different digits, so "**AABB" finds 80112233.
// Pattern and number have the same length.
bool matches_pattern(std::string_view number, std::string_view pattern);

// numbers: the numbers data ({"pagesize": 30, "wishtypes": {"premium": ["80100001", ...]}}).
// page counts from 1; anything that is not a positive number reads as 1.
FoundNumbers search_numbers(const Json& numbers, const std::string& wishtype,
                            const std::string& pattern, const std::string& page);

}  // namespace zk::sim
