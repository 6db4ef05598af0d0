// The route table, in registration order: the two routes outside the groups, then the groups.
#pragma once

#include "http/router.hpp"
#include "update/self_update.hpp"

namespace zk {

// GET "/" and POST "/fwd" (whose "update" runs updater).
void RegisterHomeRoutes(http::Router& router, const SelfUpdater& updater);
// Every group and its routes.
void RegisterRouteGroups(http::Router& router);
// Where the routes that wait on the device service run, and the body limits above the server's.
void ConfigureRouteLimits(http::Router& router);
// Where the routes that wait on the device service run, and the body limits above the server's.
void ConfigureRouteLimits(http::Router& router);

}  // namespace zk
