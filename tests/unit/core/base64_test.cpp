/*
 * Checks Base64Encode against known pairs, then Base64Decode by round trip and by texts it must
 * refuse.
 */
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

TEST(Base64Decode, ReadsWhatEncodeWritesAndSkipsLineBreaks) {
  for (const std::string_view bytes : {"", "f", "fo", "foo", "foobar", "\xff\xfe\xfd"})
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << bytes;
  // Line breaks are skipped wherever they stand, even at the end.
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), "foobar");
}

// Refusal is nullopt, which differs from the empty result for empty text. A blank is refused
// although line breaks pass, and so are the URL-safe characters - and _.
TEST(Base64Decode, RefusesWhatIsNotBase64) {
  for (const std::string_view text :
       {"Zm9", "Zm9v=", "Z===", "Zg==Zg==", "Zm 9v", "Zm9v-_", "Zg=a"})
    EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
}

}  // namespace
}  // namespace zk
