// Transaction references (db_ref_no): one customer transaction across the device service, the
// operator API and the receipt. When a handler has to make one, it is the local time as 14 digits,
// year first ("YYYYMMDDhhmmss").
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace zk {

inline std::string FormatDbRefNo(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return std::string(text, length);
}

// A reference for a transaction that starts now.
inline std::string NewDbRefNo() {
  return FormatDbRefNo(std::chrono::system_clock::now());
}

}  // namespace zk
