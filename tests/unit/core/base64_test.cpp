#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(Base64Encode, MatchesTheStandardAlphabetAndPadding) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"operator:s3cret", "b3BlcmF0b3I6czNjcmV0"},
      {"\xff\xfe\xfd", "//79"},  // the two last alphabet characters
      {std::string_view("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zk
