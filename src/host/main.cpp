// The kiosk executable: prepares folders and the log, reads the command line, then prints the
// version, forwards a control word to systemd, or runs the service until it is stopped.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/app.hpp"
#include "host/entry.hpp"
#include "host/systemd_service.hpp"

int main(int argc, char** argv) {
  // Before any thread exists, so the stop request reaches the service manager's wait only.
  zk::BlockStopSignals();
  const zk::EntryDeps deps{[](const zk::ServiceIdentity& identity, zk::MaybeFailure& error) {
                             return zk::NewSystemdServiceManager(identity, {}, error);
                           },
                           zk::RunMainFunction};
  const int status = zk::KioskMain(argv[0], std::vector<std::string>(argv + 1, argv + argc), deps);
  std::cout.flush();
  std::fflush(nullptr);
  // Stopping the service ends the process; requests in flight are not waited for.
  std::_Exit(status);
}
