// The service manager on Linux: systemd for control words, the journal (through syslog) for the
// service's log, SIGTERM (or Ctrl+C in a terminal) as the stop request.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/service_manager.hpp"

namespace zk {

// Runs a program with arguments (no shell) and waits; tests replace it.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual MaybeFailure Run(const std::vector<std::string>& argv) = 0;
};

std::shared_ptr<CommandRunner> NewProcessRunner();

struct SystemdOptions {
  std::string unitDir = "/etc/systemd/system";
  std::string executable;                 // empty: this process's own executable
  std::shared_ptr<CommandRunner> runner;  // null: NewProcessRunner()
};

// Fails (returning null with `error` set) when the executable's path cannot be found.
std::unique_ptr<ServiceManager> NewSystemdServiceManager(const ServiceIdentity& identity,
                                                         SystemdOptions options,
                                                         MaybeFailure& error);

// The account the service runs as and the folder of its state (settings store, sale journal,
// log), private to that account.
inline constexpr std::string_view kServiceUser = "zerkiosk";
inline constexpr std::string_view kStateFolder = "/var/lib/zerkiosk";

// The unit file `install` writes, and the package ships: a notify service with a watchdog,
// running as kServiceUser with a read-only system where only its state and the executable's
// folder (which the self-update rewrites) are writable.
std::string SystemdUnitText(const ServiceIdentity& identity, const std::string& executable);

// Blocks SIGINT and SIGTERM in the calling thread so that every thread started afterwards inherits
// the mask and Run() receives them with sigwait. Call first thing in main.
void BlockStopSignals();

}  // namespace zk
