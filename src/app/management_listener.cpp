/*
 * Runs an optional second HTTP server for management calls, beside the kiosk's own.
 * StartManagementListener reads the address, fills a router and hands both to a detached thread,
 * which builds the server and blocks in run.
 */
#include "app/management_listener.hpp"

#include <cstdlib>
#include <memory>
#include <thread>

#include "app/fleet_views.hpp"
#include "app/fwd_views.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

// A management command is a few hundred bytes.
constexpr std::size_t kManagementBodyLimit = 64 * 1024;

}  // namespace

std::string ManagementListenAddress() {
  const char* listen = std::getenv("ZERKIOSK_MANAGEMENT_LISTEN");
  // An unset variable gives a null pointer, which must not reach std::string; unset and empty both
  // end as "", which leaves the listener off.
  return listen ? listen : "";
}

void RegisterManagementRoutes(http::Router& router, const SelfUpdater& updater) {
  router.post("/fwd", FwdRoute(updater));
  router.get("/metrics", metricsView);
  router.get("/healthz", healthzView);
}

http::ServerOptions ManagementServerOptions(const std::string& listen) {
  http::ServerOptions options;
  options.listen = listen;
  options.body_limit = kManagementBodyLimit;
  options.log = [](const std::string& line) { StdLog("%s", line.c_str()); };
  CountAnswers(options);
  return options;
}

void StartManagementListener(const SelfUpdater& updater) {
  const std::string listen = ManagementListenAddress();
  if (listen.empty()) return;
  // Both live as long as the process, like the kiosk's own server.
  static http::Router router;
  // Routes are registered before the thread starts, so the server sees a complete table. The
  // static router needs no capture and outlives this call.
  RegisterManagementRoutes(router, updater);
  std::thread([listen] {
    try {
      http::Server server(router, ManagementServerOptions(listen));
      server.run();
    } catch (const http::ListenError& e) {
      LOGError("management listener %s: %s", listen.c_str(), e.what());
    }
  }).detach();
}

}  // namespace zk
