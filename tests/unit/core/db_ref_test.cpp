// Generated transaction references: local time, 14 digits, year first.
#include "core/db_ref.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace zk {
namespace {

// Saves TZ and puts it back, since the time zone belongs to the whole process and later tests
// would otherwise run in the last one used.
class DbRefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // tzset makes the C library read the changed variable.
  static void use_zone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

  // Empty when TZ was not set at all, in which case TearDown removes the variable.
  std::optional<std::string> saved_;
};

TEST_F(DbRefTest, FormatsLocalTimeYearFirstWithTwoDigitFields) {
  // 2024-03-05 01:02:03 UTC.
  const auto when = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours(1) +
                    std::chrono::minutes(2) + std::chrono::seconds(3);
  // POSIX zone strings count westwards: "ULAT-8" turns 01:02:03 UTC into 09:02:03, and "XYZ+2"
  // into 23:02:03 of the day before.
  use_zone("UTC0");
  EXPECT_EQ(FormatDbRefNo(when), "20240305010203");
  use_zone("ULAT-8");  // the kiosk's own zone, eight hours ahead
  EXPECT_EQ(FormatDbRefNo(when), "20240305090203");
  use_zone("XYZ+2");
  EXPECT_EQ(FormatDbRefNo(when), "20240304230203") << "the day before, by the local clock";
}

TEST_F(DbRefTest, NewReferenceIsTheCurrentTime) {
  const std::string before = FormatDbRefNo(std::chrono::system_clock::now());
  const std::string reference = NewDbRefNo();
  const std::string after = FormatDbRefNo(std::chrono::system_clock::now());
  EXPECT_EQ(reference.size(), 14u);
  // With fixed widths and the year first, text order is time order, so the reference must lie
  // between the two readings.
  EXPECT_LE(before, reference);
  EXPECT_LE(reference, after);
}

}  // namespace
}  // namespace zk
