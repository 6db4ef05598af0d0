// The platform's service manager as the host sees it: create a service, tell whether we run in a
// terminal, supply a logger, forward control words, and run the service until it is stopped.
// On Linux this is systemd (systemd_service.hpp); tests use a double.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/globals.hpp"
#include "core/service_signals.hpp"

namespace zk {

struct ServiceIdentity {
  std::string name;
  std::string displayName;
  std::string description;
};

inline const ServiceIdentity kKioskService{"ZerovaKioskService",
                                           "Halvora Zerova Kiosk Bridge Connection",
                                           "Halvora Zerova Kiosk bridge service"};

// What the service manager calls back into.
class ServiceProgram {
 public:
  virtual ~ServiceProgram() = default;
  virtual void Start(class ServiceManager& manager) = 0;  // must return at once
  virtual void Stop(class ServiceManager& manager) = 0;
};

// An error text, or nothing on success.
using MaybeFailure = std::optional<std::string>;

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual bool Interactive() const = 0;
  // The logger for this run mode: the console in a terminal, the system journal otherwise.
  virtual std::unique_ptr<ServiceLogger> Logger(MaybeFailure& error) = 0;
  // "install", "uninstall", "start", "stop", "restart"; any other word fails.
  virtual MaybeFailure Control(const std::string& action) = 0;
  // Blocks: Start, wait for the stop request, Stop.
  virtual MaybeFailure Run(ServiceProgram& program) = 0;
  // Restarts the running service (after an update replaced its executable).
  virtual MaybeFailure RestartService() { return Control("restart"); }
  // What the running service tells the manager; nothing for a manager that asks for nothing.
  virtual ServiceSignals Signals() { return {}; }
};

}  // namespace zk
