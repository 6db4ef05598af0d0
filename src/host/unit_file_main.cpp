// Prints the systemd unit of the kiosk service for an executable path, the same text the
// `install` word writes, so that the package ships that very text.
#include <iostream>

#include "host/systemd_service.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::cerr << "usage: zerkiosk-unit-file /ABSOLUTE/PATH/OF/zerkiosk\n";
    return 2;
  }
  std::cout << zk::SystemdUnitText(zk::kKioskService, argv[1]);
  return std::cout.flush() ? 0 : 1;
}
