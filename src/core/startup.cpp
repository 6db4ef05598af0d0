/*
 * Keeps the start-up settings as an immutable record behind an atomic shared pointer. Readers load
 * the pointer and a replacement stores a new record, so a record already handed out never changes;
 * a default record stands in until the first replacement.
 */
#include "core/startup.hpp"

#include <atomic>
#include <utility>

namespace zk {
namespace {

std::atomic<std::shared_ptr<const StartupSettings>> current{
    std::make_shared<const StartupSettings>()};

}  // namespace

KioskMode KioskModeNamed(std::string_view name) {
  if (name == "kiosk") return KioskMode::Kiosk;
  if (name == "toursim") return KioskMode::TourSim;
  return KioskMode::AdKiosk;
}

void StartupSettings::SetMode(std::string name) {
  // The mode is worked out first, because the next line moves the text out of `name`.
  Mode = KioskModeNamed(name);
  Tour = std::move(name);
}

std::shared_ptr<const StartupSettings> Startup() {
  return current.load();
}

void SetStartup(StartupSettings settings) {
  current.store(std::make_shared<const StartupSettings>(std::move(settings)));
}

}  // namespace zk
