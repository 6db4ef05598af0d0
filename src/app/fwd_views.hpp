// POST /fwd, the kiosk's management command: version, SIM stock, operator credential, its reset
// and the self-update. Only a caller with the management token gets in.
#pragma once

#include "http/context.hpp"
#include "update/self_update.hpp"

namespace zk {

// Answers 401 (with WWW-Authenticate: Bearer) and returns false unless the request carries the
// configured management token as "Authorization: Bearer <token>".
bool AdmitManagementCaller(http::Context& c);

// Admits the caller as AdmitManagementCaller does; then 400 for a body that is no command, else
// the command's answer. "update" runs updater.check and, after a successful one, updater.restart on
// a thread of its own.
void FwdHandler(http::Context& c, const SelfUpdater& updater);

// FwdHandler over this updater, as a route's handler.
http::Handler FwdRoute(SelfUpdater updater);

}  // namespace zk
