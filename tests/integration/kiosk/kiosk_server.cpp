/*
 * Runs the kiosk application inside the test process and lets tests talk to it over HTTP. SetUp
 * points the service addresses at the fake peers, builds the application and serves it from a
 * background thread; the request helpers then all go through send. Renders are recorded on the
 * server's side and read by the test, so a mutex guards that list. TearDown stops the server
 * before the peers, and only then removes the journal. The free functions build and check the JSON
 * exchanged.
 */
#include "kiosk_server.hpp"

#include <unistd.h>

#include <algorithm>

#include "core/globals.hpp"
#include "core/service_records.hpp"
#include "settings/registry.hpp"

namespace zk::fake {

void KioskServerTest::SetUp() {
  PeerTest::SetUp();
  set_env("ZERKIOSK_DEVICE_KIOSK_URL", kiosk_device.url());
  set_env("ZERKIOSK_DEVICE_URL", device.url("/kiosk/v1"));
  set_env("ZERKIOSK_OPERATOR_URL", operator_api.url("/api"));
  set_env("ZERKIOSK_MONITOR_URL", monitor.url());
  monitor.always(json(500, "not configured"));
  // Each test its own journal, so no sale of another test, or of an earlier run, holds a
  // reference.
  journal_dir_ =
      std::filesystem::temp_directory_path() / ("zk-kiosk-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(journal_dir_);
  std::filesystem::create_directories(journal_dir_);
  set_env("ZERKIOSK_JOURNAL", (journal_dir_ / "journal.db").string());
  // Globals outlive a test in the same process, so what the last start page stored is cleared
  // here.
  glPromopath.set("");
  glFwdKioskSim.set("");

  app_ = BuildApp(true);
  glCurrent.set(CurrentOperation{{"test-token", "kiosk", "Bearer", "3600"}});

  http::ServerOptions options = server_options();
  options.renderer = [this](const std::string& name, const Json& data) {
    {
      // Held only while recording, so that renders on different workers do not wait for each
      // other. Recording comes first, so a render that throws is still listed.
      const std::lock_guard lock(mu_);
      rendered_.push_back({name, data});
    }
    return app_->Render(name, data);
  };
  server_ = std::make_unique<http::Server>(app_->router, options);
  // The port is known only after listen has bound it, and that happens before the serving thread
  // starts.
  base_url_ = "http://127.0.0.1:" + std::to_string(server_->listen());
  serving_ = std::thread([this] { server_->run(); });
}

http::ServerOptions KioskServerTest::server_options() const {
  return KioskServerOptions("127.0.0.1:0");
}

void KioskServerTest::TearDown() {
  server_->stop();
  // A thread still joinable when destroyed ends the process, so this must follow stop, which lets
  // run return.
  serving_.join();
  // Exchanges the kiosk started may still reach the peers, whose handlers read the test's own
  // members: those go before this fixture's.
  for (FakePeer* peer : {&kiosk_device, &device, &operator_api, &monitor}) peer->stop();
  std::filesystem::remove_all(journal_dir_);
  PeerTest::TearDown();
}

http::ClientResponse KioskServerTest::post(const std::string& path, const std::string& body) {
  http::ClientRequest request("POST", base_url_ + path, body);
  request.headers.add("Content-Type", "application/json");
  return send(request);
}

http::ClientResponse KioskServerTest::post_form(const std::string& path, const std::string& form,
                                                const std::string& accept) {
  http::ClientRequest request("POST", base_url_ + path, form);
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.headers.add("Accept", accept);
  return send(request);
}

http::ClientResponse KioskServerTest::get(const std::string& path) {
  return send(http::ClientRequest("GET", base_url_ + path));
}

// A transport error fails the test but does not throw; the caller gets an empty response and goes
// on.
http::ClientResponse KioskServerTest::send(const http::ClientRequest& request) {
  try {
    return client_.send(request);
  } catch (const http::TransportError& e) {
    ADD_FAILURE() << request.method() << " " << request.url() << ": " << e.what();
    return {};
  }
}

FakePeer& KioskServerTest::device_of(const std::string& tour) {
  return tour == "kiosk" ? kiosk_device : device;
}

std::vector<Rendered> KioskServerTest::rendered() const {
  const std::lock_guard lock(mu_);
  return rendered_;
}

void KioskServerTest::set_promos(const std::optional<std::string>& text) {
  if (text)
    set_setting("SS_PROMO_PATH", *text);
  else
    DeleteRegistry("kioskSettings", "SS_PROMO_PATH");
}

ServiceRequestJSON DeviceCommand(const ReceivedRequest& request) {
  ServiceRequestJSON command;
  decode(request.body, command);
  return command;
}

Reply DeviceReply(bool status, const Json& response) {
  return json(200, Json{{"status", status}, {"response", response}}.dump());
}

// Parsing again into nlohmann::json, which keeps object members sorted by key, removes any
// difference in their order. The order of array elements still counts.
bool SameJson(const Json& a, const Json& b) {
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// The texts are inserted without JSON escaping, so they must not contain quotes or backslashes.
std::string ErrorForm(const std::string& code, const std::string& message) {
  return R"({"status":false,"response":{"response_code":")" + code + R"(","response_msg":")" +
         message + R"(","Exception":{}}})";
}

// With 14 digits each, text order is time order: 20240101120000 lies between 20240101115959 and
// 20240101120001. Both ends are included.
bool IsReferenceBetween(const std::string& reference, const std::string& earliest,
                        const std::string& latest) {
  return reference.size() == 14 &&
         std::all_of(reference.begin(), reference.end(),
                     [](char ch) { return ch >= '0' && ch <= '9'; }) &&
         earliest <= reference && reference <= latest;
}

}  // namespace zk::fake
