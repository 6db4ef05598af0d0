// Start-up settings for a test: the kiosk reads them once, a test changes them between cases.
#pragma once

#include <string>
#include <utility>

#include "core/startup.hpp"

namespace zk::test {

template <class Change>
void ChangeStartup(Change change) {
  StartupSettings settings = *Startup();
  change(settings);
  SetStartup(std::move(settings));
}

inline void UseKioskMode(std::string name) {
  ChangeStartup([&](StartupSettings& s) { s.SetMode(std::move(name)); });
}

}  // namespace zk::test
