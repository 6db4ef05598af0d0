// What a page or a peer sends reaches the log escaped: no control character in it starts a line
// of its own or reaches the operator's terminal.
#include <gtest/gtest.h>

#include <string>

#include "kiosk_server.hpp"

namespace zk {
namespace {

// A line break and a date start what reads as a line of its own; ESC [ sequences recolour or
// clear the terminal.
constexpr const char* kForged = "7\r\n2026/01/01 00:00:00 Error forged\x1b[2J\x1b[31m";

class LogInjectionTest : public fake::KioskServerTest {};

TEST_F(LogInjectionTest, PageAndPeerTextsAreEscapedInEveryLine) {
  const Json declined = {{"status", true},
                         {"response",
                          {{"response_code", "51"},
                           {"response_msg", std::string("NO FUNDS") + kForged},
                           {"db_ref_no", kForged}}}};
  kiosk_device.always(fake::json(200, declined.dump()));
  device.always(fake::json(200, declined.dump()));
  const Json topup = {{"msisdn", "85110001"}, {"amount", "5000"},    {"id", kForged},
                      {"vattype", "P"},       {"entrno", "5002001"}, {"company", "Zerova"}};
  ASSERT_EQ(post("/zerova/ajax/charge", topup.dump()).code, 200);

  bool forged_seen = false;
  for (const std::string& line : log_lines()) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // A line break only ends the line, or continues the entry with a tab-indented item.
    for (auto at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 1))
      EXPECT_TRUE(at + 1 == line.size() || line[at + 1] == '\t');
    forged_seen |=
        line.find("7\\r\\n2026/01/01 00:00:00 Error forged\\x1b[2J\\x1b[31m") != std::string::npos;
  }
  EXPECT_TRUE(forged_seen) << "the reference is logged, escaped";
}

}  // namespace
}  // namespace zk
