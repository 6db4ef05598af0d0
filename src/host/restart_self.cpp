#include "host/restart_self.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "host/environment.hpp"
#include "host/update_trial.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

// A terminal has no service manager to start the executable again, so this process becomes it.
// Every descriptor (the listener above all) closes on the way; a build on trial hands over its
// trial with the name (the new image is the installed build, which starts as any other).
MaybeFailure startAgainInPlace(const RestartTarget& target) {
  std::vector<std::string> argv = target.argv;
  std::vector<std::string> environment =
      EnvironmentWithout({kTrialFdVariable, kTrialAliveVariable, kTrialExecutableVariable});
  const ExecTexts exec(argv, environment);
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    return std::string("close_range: ") + std::strerror(errno);
  ::execve(target.executable.c_str(), exec.argv(), exec.envp());
  return "cannot start " + target.executable.string() + ": " + std::strerror(errno);
}

}  // namespace

void RestartSelf(ServiceManager& manager, const RestartTarget& target,
                 std::chrono::milliseconds pause) {
  std::this_thread::sleep_for(pause);
  LOGDebug("Running command and waiting for it to finish...");
  const MaybeFailure outcome =
      manager.Interactive() ? startAgainInPlace(target) : manager.RestartService();
  LOGDebug("Command finished with error: %s", outcome ? outcome->c_str() : "none");
  if (outcome) LOGError("restart failed: %s", outcome->c_str());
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

SelfUpdater ProcessUpdater(RestartTarget target, std::shared_ptr<ServiceManager> manager) {
  auto shared = std::make_shared<const RestartTarget>(std::move(target));
  return {[shared] { return SelfUpdateOperation(shared->executable); },
          [shared, manager = std::move(manager)] { RestartSelf(*manager, *shared); }};
}

}  // namespace zk
