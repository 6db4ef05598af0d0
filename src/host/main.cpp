// The kiosk executable: prepares folders and the log, reads the command line, then prints the
// version, forwards a control word to systemd, or runs the service until it is stopped.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/app.hpp"
#include "host/entry.hpp"
#include "host/systemd_service.hpp"

namespace {

// Receipt drawings and fingerprint scans are megabytes, each handled by whichever worker takes its
// request. Blocks that large come from the system and go back to it when freed, and two arenas
// serve every thread: no worker keeps a printed drawing's memory as its own.
void KeepLargeBlocksOutOfTheArenas() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  KeepLargeBlocksOutOfTheArenas();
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
