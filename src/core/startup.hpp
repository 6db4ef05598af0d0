// The kioskSettings values the kiosk reads once at start, before it answers anything: one
// read-only record for every request thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zk {

// The kiosk mode (setting TOURSIM, compared exactly).
enum class KioskMode {
  Kiosk,    // "kiosk": the standard kiosk's device service and its command names
  AdKiosk,  // "adkiosk", and any other name: the other device service and command names
  TourSim,  // "toursim": as AdKiosk, and the tourist start page and languages
};

KioskMode KioskModeNamed(std::string_view name);

struct StartupSettings {
  std::string KioskName;       // KioskName: printed on receipts
  std::string KioskID;         // KioskNumber: the KIOSKID header of the menu request
  std::string MonitorIP;       // IPADDRESS: host of the monitoring back-end
  std::string Tour = "kiosk";  // TOURSIM as set ("kiosk" when empty); the pages read it as glTour
  KioskMode Mode = KioskMode::Kiosk;
  std::string APIKey;               // PekkoAPIKey
  std::string APIToken;             // PekkoAPIToken: the wallet API's credential
  std::string PekkoMerchantZerova;  // PekkoMerchantZerova: the merchant of operator payments

  // Names the mode: Tour and Mode always change together.
  void SetMode(std::string name);
};

// The settings in force. A request holds the record it read for as long as it keeps the pointer.
std::shared_ptr<const StartupSettings> Startup();
// Replaces them; start-up calls it once, tests as they need.
void SetStartup(StartupSettings settings);

}  // namespace zk
