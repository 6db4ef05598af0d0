// After an update: the service manager restarts the service (in a terminal, the process starts the
// executable again in its own place), which runs the staged build on trial; and the update check
// task 60 s after start.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/service_manager.hpp"
#include "update/self_update.hpp"

namespace zk {

// What a restart starts: the installed executable with this process's arguments.
struct RestartTarget {
  std::filesystem::path executable;
  std::vector<std::string> argv;
};

// Waits `pause` (so an answer in flight gets out), then restarts: in a terminal this process
// becomes the executable again (same arguments, no descriptor carried over); otherwise the manager
// restarts the service. Waits `pause` again; the restart normally ends the process before.
void RestartSelf(ServiceManager& manager, const RestartTarget& target,
                 std::chrono::milliseconds pause = std::chrono::seconds(2));

// The check a production build runs once per start: after `delay`, updater.check; after a
// successful one, updater.restart on a thread of its own.
void UpdateCheckTask(const SelfUpdater& updater,
                     std::chrono::milliseconds delay = std::chrono::seconds(60));

// The updater of this process: checks stage beside target.executable; the restart starts it.
SelfUpdater ProcessUpdater(RestartTarget target, std::shared_ptr<ServiceManager> manager);

}  // namespace zk
