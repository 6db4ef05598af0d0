#include "app/app.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string_view>

#include "app/fleet_views.hpp"
#include "app/management_listener.hpp"
#include "app/routes.hpp"
#include "core/globals.hpp"
#include "http/host_guard.hpp"
#include "http/static_files.hpp"
#include "kiosk/error_views.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "peers/backend_client.hpp"
#include "sale/sale_journal.hpp"
#include "settings/kiosk_settings.hpp"
#include "settings/registry.hpp"
#include "template/assets.hpp"

namespace zk {
namespace {

constexpr const char* kSettings = "kioskSettings";

// The pages' JSON and forms are a few KiB.
constexpr std::size_t kRequestBodyLimit = 64 * 1024;

// Scripts come from the kiosk's own files, and the inline scripts of a page carry its nonce
// (`scripts` adds it). Styles are inline too; the receipt and QR drawings are data: and blob:
// images; video.js brings its font as a data: URL and starts a worker from a blob: URL. Nothing
// comes from another host; the one other address the pages reach is the passport reader's.
std::string ContentSecurityPolicy(std::string_view scripts = "'self'") {
  return "default-src 'self'; script-src " + std::string(scripts) +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "media-src 'self' blob:; worker-src 'self' blob:; connect-src 'self' " +
         peers::passport_reader_url() +
         "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
}

// 128 bits from the system's random source, in hex.
std::string ScriptNonce() {
  thread_local std::random_device random;
  std::string nonce;
  for (int i = 0; i < 4; ++i) {
    char word[9];
    std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
    nonce += word;
  }
  return nonce;
}

void loadStartupSettings() {
  StartupSettings settings;
  settings.KioskName = ReadRegistry(kSettings, "KioskName");
  settings.KioskID = ReadRegistry(kSettings, "KioskNumber");
  settings.MonitorIP = ReadRegistry(kSettings, "IPADDRESS");
  const std::string tour = ReadRegistry(kSettings, "TOURSIM");
  settings.SetMode(tour.empty() ? "kiosk" : tour);
  settings.APIKey = ReadRegistry(kSettings, "PekkoAPIKey");
  settings.APIToken = ReadRegistry(kSettings, "PekkoAPIToken");
  settings.PekkoMerchantZerova = ReadRegistry(kSettings, "PekkoMerchantZerova");
  SetStartup(std::move(settings));
}

std::optional<std::string> readDiskFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::optional<std::string> readStoreFile(const std::string& name) {
  auto bytes = Asset(name);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

http::StoreCallbacks storeCallbacks() {
  return {
      // Inflated once, for the clients that do not take gzip, and kept.
      [](const std::string& name) -> std::optional<std::string_view> {
        auto bytes = AssetKept(name);
        if (!bytes) return std::nullopt;
        return bytes.value();
      },
      // From the stored entry: the time needs no inflating, which would cost as much as the
      // answer itself.
      [](const std::string& name) -> std::optional<http::Clock::time_point> {
        auto entry = AssetCompressed(name);
        if (!entry) return std::nullopt;
        return std::chrono::sys_seconds(std::chrono::seconds(entry.value().modTime));
      },
      [](const std::string& name) -> std::optional<std::string_view> {
        auto entry = AssetCompressed(name);
        if (!entry) return std::nullopt;
        return entry.value().gzip;  // a view into the program image
      },
  };
}

// Changes whenever a stored file does: the pages link the static files with it, so that a
// browser may keep them until the program is replaced.
std::string storeVersion() {
  std::size_t digest = 0;
  for (const auto& name : AssetNames())
    if (const auto entry = AssetCompressed(name))
      digest ^= std::hash<std::string_view>{}(entry.value().gzip) + 0x9e3779b97f4a7c15 +
                (digest << 6) + (digest >> 2);
  char text[17];
  std::snprintf(text, sizeof text, "%016zx", digest);
  return text;
}

// The `static` filter: the address of a static file as the pages link it, with the store's version.
Json StaticUrl(const Json& path, const std::string& version) {
  if (!path.is_string()) return "";
  const auto& url = path.get_ref<const std::string&>();
  return version.empty() ? url : url + "?v=" + version;
}

void addStaticDirectories(http::Router& router, bool production, const std::string& version) {
  if (production) {
    const auto callbacks = storeCallbacks();
    http::add_static(router, "/static",
                     std::make_shared<http::StoreSource>(callbacks, "assets", version));
    for (const char* folder : {"fonts", "img", "css", "js"})
      http::add_static(
          router, std::string("/") + folder,
          std::make_shared<http::StoreSource>(callbacks, std::string("assets/") + folder, version));
    return;
  }
  for (const char* folder : {"fonts", "img", "css", "js"})
    http::add_static(router, std::string("/") + folder,
                     std::make_shared<http::DiskSource>(std::string("./assets/") + folder));
}

void loadLocales(LocaleCatalogue& catalogue, bool production) {
  for (std::string_view code : LocaleCodes()) {
    const std::string name = LocaleFileName(code);
    if (auto text = production ? readStoreFile(name) : readDiskFile("./" + name))
      catalogue.Load(std::string(code), *text);
  }
}

std::unique_ptr<TemplateEngine> makeTemplates(bool production, const LocaleCatalogue& locales,
                                              const std::string& version) {
  // Templates are read again for every render, so a changed file shows on the next page.
  TemplateEngine::Loader loader = [production](const std::string& name) {
    const std::string path = "templates/" + name;
    return production ? readStoreFile(path) : readDiskFile("./" + path);
  };
  auto engine = std::make_unique<TemplateEngine>(std::move(loader));
  engine->AddFilter("trans", [&locales](const Json& value, const Json* locale) {
    return TransFilter(locales, value, locale);
  });
  engine->AddFilter("static",
                    [version](const Json& path, const Json*) { return StaticUrl(path, version); },
                    {FilterArg::kNone});
  return engine;
}

void addUrlFunction(App& app) {
  app.templates->AddFunction(
      "url", [urls = http::UrlBuilder(app.router)](const std::vector<Json>& args) {
        if (args.empty() || !args[0].is_string())
          throw std::invalid_argument("url needs a route name");
        std::vector<std::string> values;
        for (size_t i = 1; i < args.size(); ++i)
          values.push_back(args[i].is_string() ? args[i].get<std::string>() : args[i].dump());
        return urls(args[0].get<std::string>(), values);
      });
}

// {% if "/zerova/restore-sim"|served %}: whether a route answers the path (GET, or the method the
// argument names), so that pages offer no link to a service this kiosk does not have.
void addServedFilter(App& app) {
  app.templates->AddFilter("served", [&router = app.router](const Json& path, const Json* method) {
    if (!path.is_string()) return false;
    std::string target = path.get<std::string>();
    if (auto location = http::slash_redirect_location(target, {})) target = std::move(*location);
    return router.match(method && method->is_string() ? method->get<std::string>() : "GET", target)
        .has_value();
  });
}

// The operator API login is installed as two settings; KioskUser carries it for the token request.
void storeOperatorCredential() {
  const std::string credential = OperatorBasicCredential();
  if (!credential.empty()) WriteRegistry(kSettings, "KioskUser", credential);
}

}  // namespace

http::Page App::Render(const std::string& name, const Json& data) const {
  const std::string nonce = ScriptNonce();
  Json context = data.is_object() ? data : Json::object();
  context["csp_nonce"] = nonce;
  http::Page page{templates->Render(name, context), {}};
  page.headers.add("Content-Security-Policy",
                   ContentSecurityPolicy("'self' 'nonce-" + nonce + "'"));
  return page;
}

std::unique_ptr<App> BuildApp(bool production, const SelfUpdater& updater) {
  loadStartupSettings();
  LOGInfo("Running %s Mode.", std::string(glRunMode).c_str());

  auto app = std::make_unique<App>();
  // Files from disk may change at any time, so development builds link them unversioned.
  const std::string version = production ? storeVersion() : std::string();
  addStaticDirectories(app->router, production, version);
  app->templates = makeTemplates(production, app->locales, version);
  addUrlFunction(*app);
  addServedFilter(*app);
  loadLocales(app->locales, production);
  CurLocale.set(std::string(kDefaultLocale));
  std::cout << "glTour : " << Startup()->Tour << std::endl;

  RegisterHomeRoutes(app->router, updater);
  if (production) GetMenuFromMonitor();
  storeOperatorCredential();
  RegisterRouteGroups(app->router);
  ConfigureRouteLimits(app->router);
  app->router.on_error_answer(kioskErrorPageView);
  return app;
}

std::string ListenAddress() {
  const char* listen = std::getenv("ZERKIOSK_LISTEN");
  return listen && *listen ? listen : "127.0.0.1:8080";
}

http::ServerOptions KioskServerOptions(const std::string& listen) {
  http::ServerOptions options;
  options.listen = listen;
  options.body_limit = kRequestBodyLimit;
  options.admit = http::HostGuard(listen);
  options.headers.add("Content-Security-Policy", ContentSecurityPolicy());
  options.headers.add("X-Frame-Options", "DENY");
  options.headers.add("X-Content-Type-Options", "nosniff");
  BeatKioskLoop(options, {});
  CountAnswers(options);
  return options;
}

void RunMainFunction(const SelfUpdater& updater, const ServiceSignals& signals) {
  // Lives as long as the process: request threads may still use it while the process ends.
  static const std::unique_ptr<App> app = BuildApp(is_production(), updater);
  LogSettingsStore();
  LogJournalState();
  StartManagementListener(updater);
  try {
    http::ServerOptions options = KioskServerOptions(ListenAddress());
    options.log = [](const std::string& line) { StdLog("%s", line.c_str()); };
    options.renderer = [](const std::string& name, const Json& data) {
      return app->Render(name, data);
    };
    options.on_serving = signals.ready;
    BeatKioskLoop(options, signals);
    http::Server server(app->router, options);
    server.run();
  } catch (const http::ListenError&) {
    // The caller logs that the server ended; the service keeps running without it.
  }
}

}  // namespace zk
