// The service body handed to the service manager: Start runs the web application on its own
// thread and returns at once; Stop marks that a stop was requested.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "host/service_manager.hpp"

namespace zk {

class HLVService final : public ServiceProgram {
 public:
  // mainFunction serves HTTP and returns only when the server ends; it sends the manager's
  // signals while it serves.
  using MainFunction = std::function<void(const ServiceSignals&)>;
  explicit HLVService(MainFunction mainFunction,
                      std::chrono::milliseconds idleTick = std::chrono::seconds(3))
      : mainFunction_(std::move(mainFunction)), idleTick_(idleTick) {}

  void Start(ServiceManager& manager) override;
  void Stop(ServiceManager& manager) override;
  bool exitRequested() const { return exit_.load(); }

 private:
  void run();

  MainFunction mainFunction_;
  std::chrono::milliseconds idleTick_;
  ServiceSignals signals_;  // set by Start before run begins
  std::atomic<bool> exit_{false};
};

}  // namespace zk
