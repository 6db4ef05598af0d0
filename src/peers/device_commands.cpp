/*
 * Holds two constant tables of device command names, filled in the same order, and returns a
 * reference to the one for the given or current mode.
 */
#include "peers/device_commands.hpp"

namespace zk {
namespace {

constexpr DeviceCommandNames kKioskCommands = {"cancelOperation", "getPasswordBuffer",
                                               "doSaleTransaction"};
constexpr DeviceCommandNames kOtherCommands = {"cancelTxn", "getPinBuffer", "processTxn"};

}  // namespace

const DeviceCommandNames& DeviceCommandsFor(KioskMode mode) {
  return mode == KioskMode::Kiosk ? kKioskCommands : kOtherCommands;
}

const DeviceCommandNames& DeviceCommands() {
  return DeviceCommandsFor(Startup()->Mode);
}

}  // namespace zk
