#include "core/startup.hpp"

#include <gtest/gtest.h>

namespace zk {
namespace {

// Only the exact names "kiosk" and "toursim" have modes of their own; the pages keep the name.
TEST(KioskModeTest, NamesCompareExactly) {
  const std::pair<const char*, KioskMode> cases[] = {
      {"kiosk", KioskMode::Kiosk},     {"toursim", KioskMode::TourSim},
      {"adkiosk", KioskMode::AdKiosk}, {"Kiosk", KioskMode::AdKiosk},
      {"kiosk ", KioskMode::AdKiosk},  {"TOURSIM", KioskMode::AdKiosk},
  };
  for (const auto& [name, mode] : cases) {
    StartupSettings settings;
    settings.SetMode(name);
    SetStartup(settings);
    EXPECT_EQ(Startup()->Mode, mode) << name;
    EXPECT_EQ(Startup()->Tour, name);
  }
}

}  // namespace
}  // namespace zk
