// The web application: start-up settings, the file sources of this build kind, the template
// engine and language catalogue, the route table, and the server on port 8080.
#pragma once

#include <memory>
#include <string>

#include "core/service_signals.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "template/locale.hpp"
#include "template/template.hpp"
#include "update/self_update.hpp"

namespace zk {

// Everything RunMainFunction builds before it serves. Built once; read-only while serving.
struct App {
  http::Router router;
  LocaleCatalogue locales;
  std::unique_ptr<TemplateEngine> templates;

  // The page, with a policy that admits its own scripts alone: a fresh nonce per page, in the
  // policy and (as `csp_nonce`) on every script element of the templates.
  http::Page Render(const std::string& name, const Json& data) const;
};

// Steps up to the route table, without serving: settings, folders or store, templates,
// languages, routes. `production` chooses the embedded store over the working directory;
// `updater` is what POST /fwd's "update" runs (without one it answers that there is none).
std::unique_ptr<App> BuildApp(bool production, const SelfUpdater& updater = {});

// The listen address: ZERKIOSK_LISTEN, else 127.0.0.1:8080.
std::string ListenAddress();

// How the kiosk serves on `listen`: to the kiosk's own browser only, every answer with the
// pages' security headers, bodies small but where a route allows more.
http::ServerOptions KioskServerOptions(const std::string& listen);

// Builds the application, starts the management listener when one is configured, and serves
// until the server ends (a listen failure included). The service manager hears `ready` once the
// kiosk listens and `alive` from its I/O loop.
void RunMainFunction(const SelfUpdater& updater, const ServiceSignals& signals);

}  // namespace zk
