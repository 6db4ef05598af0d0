#include "host/hlv_service.hpp"

#include <thread>

#include "core/version_record.hpp"
#include "log/log.hpp"

namespace zk {

void HLVService::Start(ServiceManager& manager) {
  if (manager.Interactive())
    LOGDebug("Running in terminal.");
  else
    LOGDebug("Running under service manager.");
  exit_ = false;
  signals_ = manager.Signals();
  // The process ends with the service; nothing joins this thread.
  std::thread([this] { run(); }).detach();
}

void HLVService::run() {
  LOGInfo("Starting OS: %s Architecture: %s", kBuildOs, kBuildArch);
  LOGInfo("*** before RunMainFunction");
  mainFunction_(signals_);
  LOGInfo("*** after RunMainFunction");
  // Without a web server the service still stays in the running state until it is stopped.
  while (!exit_) std::this_thread::sleep_for(idleTick_);
}

void HLVService::Stop(ServiceManager&) {
  LOGInfo("HlvConn stopping!");
  exit_ = true;
}

}  // namespace zk
