#include "host/restart_self.hpp"

#include <thread>
#include <utility>

#include "log/log.hpp"

namespace zk {

void RestartSelf(ServiceManager& manager, std::chrono::milliseconds pause) {
  std::this_thread::sleep_for(pause);
  LOGDebug("Running command and waiting for it to finish...");
  const MaybeFailure outcome = manager.RestartService();
  LOGDebug("Command finished with error: %s", outcome ? outcome->c_str() : "none");
  std::this_thread::sleep_for(pause);
}

void UpdateCheckTask(const SelfUpdater& updater, std::chrono::milliseconds delay) {
  LOGInfo("Before sleep");
  std::this_thread::sleep_for(delay);
  LOGInfo("Update Checking");
  if (const MaybeFailure failure = updater.check()) {
    if (*failure == LatestBuildRunning())
      LOGInfo("Check update Result %s", failure->c_str());
    else
      LOGError("Check update Result %s", failure->c_str());
    return;
  }
  std::thread(updater.restart).detach();
}

SelfUpdater ProcessUpdater(std::filesystem::path executable,
                           std::shared_ptr<ServiceManager> manager) {
  return {[executable = std::move(executable)] { return SelfUpdateOperation(executable); },
          [manager = std::move(manager)] { RestartSelf(*manager); }};
}

}  // namespace zk
