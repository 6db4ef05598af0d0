/*
 * Checks the text that VersionOrdinal makes of a version so that plain string comparison orders
 * versions by their numbers. Each run of digits loses its leading zeros and gets a byte in front
 * that holds its digit count, so a longer number sorts higher. The tests cover the exact bytes,
 * the resulting order and the largest count one byte can hold.
 */
#include "update/version_ordinal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zk {
namespace {

using namespace std::string_literals;

TEST(VersionOrdinal, Encodings) {
  struct Case {
    std::string version;
    std::string ordinal;
  };
  // The literals are split after each count byte because a hex escape swallows every hex digit
  // that follows: "\x013" would be one escape, not a count and a 3.
  const Case cases[] = {
      {"zervo.1.0.3.80",
       "zervo.\x01"s
       "1.\x01"s
       "0.\x01"s
       "3.\x02"s
       "80"},
      {"zervo.1.0.03",
       "zervo.\x01"s
       "1.\x01"s
       "0.\x01"s
       "3"},
      {"000",
       "\x01"s
       "0"},
      {"v0070b",
       "v\x02"s
       "70b"},
      {"", ""},
      {"no digits", "no digits"},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionOrdinal(c.version), c.ordinal) << c.version;
}

TEST(VersionOrdinal, OrdersNumerically) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // As plain text "80" sorts after "100"; with the counts, \x02 is compared with \x03 first.
  const Case cases[] = {
      {"zervo.1.0.3.80", "zervo.1.0.3.100"},
      {"zervo.1.0.9.99", "zervo.1.0.10.0"},
      {"zervo.1.0.4.0", "zervo.1.0.4.1"},
      {"zervo.1.0.3", "zervo.1.0.3.0"},
      {"zervo.9", "zervo.0010"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(VersionOrdinal(c.lower), VersionOrdinal(c.higher)) << c.lower << " " << c.higher;
  }
  EXPECT_EQ(VersionOrdinal("zervo.1.0.03"), VersionOrdinal("zervo.1.0.3"));
  EXPECT_EQ(VersionOrdinal("zervo.1.0.3.80"), VersionOrdinal("zervo.1.0.3.80"));
}

TEST(VersionOrdinal, NumbersUpTo255Digits) {
  const std::string longest(kMaxVersionDigits, '9');
  EXPECT_EQ(VersionOrdinal("v" + longest), "v\xFF"s + longest);
  EXPECT_EQ(VersionOrdinal("v000" + longest), "v\xFF"s + longest);
  // Count bytes compare as unsigned: 255 digits outrank 128.
  EXPECT_LT(VersionOrdinal(std::string(128, '9')), VersionOrdinal(longest));
  // 256 digits no longer fit the count byte, so the version is refused rather than ordered
  // wrongly.
  EXPECT_THROW(VersionOrdinal("v1" + longest), std::invalid_argument);
}

}  // namespace
}  // namespace zk
