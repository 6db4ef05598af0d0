// After an update: the service manager restarts the service, which ends this process and starts
// the replaced executable, and the update check task 60 s after start.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "host/service_manager.hpp"
#include "update/self_update.hpp"

namespace zk {

// Waits `pause` (so an answer in flight gets out), asks the manager to restart the service and
// waits for that, then waits `pause` again; the restart normally ends the process before.
void RestartSelf(ServiceManager& manager,
                 std::chrono::milliseconds pause = std::chrono::seconds(2));

// The check a production build runs once per start: after `delay`, updater.check; after a
// successful one, updater.restart on a thread of its own.
void UpdateCheckTask(const SelfUpdater& updater,
                     std::chrono::milliseconds delay = std::chrono::seconds(60));

// The updater of this process: checks replace `executable`; the restart goes through manager.
SelfUpdater ProcessUpdater(std::filesystem::path executable,
                           std::shared_ptr<ServiceManager> manager);

}  // namespace zk
