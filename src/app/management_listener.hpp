// The optional management listener: POST /fwd for a management tool on another machine, GET
// /metrics for the fleet's Prometheus and GET /healthz, while the kiosk's pages stay on the
// kiosk's own address. Off unless ZERKIOSK_MANAGEMENT_LISTEN
// names an address.
#pragma once

#include <string>

#include "http/router.hpp"
#include "http/server.hpp"
#include "update/self_update.hpp"

namespace zk {

// ZERKIOSK_MANAGEMENT_LISTEN ("host:port"); empty when unset.
std::string ManagementListenAddress();

// A router with POST /fwd, GET /metrics and GET /healthz, and nothing else.
void RegisterManagementRoutes(http::Router& router, const SelfUpdater& updater);

// Callers come from other machines by address, so no Host check: the token is the guard.
http::ServerOptions ManagementServerOptions(const std::string& listen);

// Serves the management routes on a thread of its own when an address is configured; a listen
// failure is logged and the kiosk goes on without it.
void StartManagementListener(const SelfUpdater& updater);

}  // namespace zk
