// The start-up sequence of the kiosk executable, apart from main() so tests can drive it with a
// service-manager double and a main function of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/service_manager.hpp"
#include "update/self_update.hpp"

namespace zk {

struct EntryDeps {
  std::function<std::unique_ptr<ServiceManager>(const ServiceIdentity&, MaybeFailure&)> makeManager;
  // The web application; returns only if the server ends. Its POST /fwd runs the updater.
  std::function<void(const SelfUpdater&, const ServiceSignals&)> mainFunction;
};

// Runs the sequence for the arguments after the program name; returns the exit status.
int KioskMain(const std::string& program, const std::vector<std::string>& args,
              const EntryDeps& deps);

}  // namespace zk
