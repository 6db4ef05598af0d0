// The base of the endpoint and page tests: the production application (route table, embedded
// templates) served on a real socket, with every peer it talks to faked in process.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../peers/fake_peer.hpp"
#include "../peers/peer_fixture.hpp"
#include "app/app.hpp"
#include "core/record.hpp"
#include "core/service_records.hpp"
#include "http/client.hpp"
#include "http/server.hpp"

namespace zk::fake {

// One template render the application asked for.
struct Rendered {
  std::string name;
  Json data;
};

class KioskServerTest : public PeerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The production server's options, on a free loopback port.
  virtual http::ServerOptions server_options() const;

  http::ClientResponse post(const std::string& path, const std::string& body = "{}");
  // A form posted with this Accept header; by default as the kiosk browser posts a page's form.
  http::ClientResponse post_form(
      const std::string& path, const std::string& form,
      const std::string& accept =
          "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  http::ClientResponse get(const std::string& path);

  // The device service of a kiosk mode: kiosk_device for "kiosk" exactly, else device.
  FakePeer& device_of(const std::string& tour);
  // Every template render so far, in order.
  std::vector<Rendered> rendered() const;
  // The promotion list setting; nullopt removes it.
  void set_promos(const std::optional<std::string>& text);

  FakePeer kiosk_device;  // mode "kiosk"
  FakePeer device;        // every other mode; the QR sale in every mode
  FakePeer operator_api;  // commands only: a token is cached before each test
  FakePeer monitor;       // menu flags; fails until a test says otherwise

 private:
  http::ClientResponse send(const http::ClientRequest& request);

  std::filesystem::path journal_dir_;  // each test's own sale journal is there
  std::unique_ptr<App> app_;
  std::unique_ptr<http::Server> server_;
  std::thread serving_;
  std::string base_url_;
  http::HttpClient client_{std::chrono::seconds(30), "ZERKIOSK_TEST_CLIENT_TIMEOUT_MS"};
  mutable std::mutex mu_;
  std::vector<Rendered> rendered_;
};

// The command record the device service received.
ServiceRequestJSON DeviceCommand(const ReceivedRequest& request);

// A device-service reply; "response" members as given.
Reply DeviceReply(bool status, const Json& response);

// Two promotions as the settings hold them: a video (pk 7) and an image (pk 8).
inline constexpr const char* kTwoPromos =
    R"([{"pk":"7","file":"/promo/a.mp4","length":"15","media_type":"video",)"
    R"("link":"https://zerova.mn/багц","text":"Шинэ багц"},)"
    R"({"pk":"8","file":"/promo/b.png","length":"5","media_type":"image","link":"","text":""}])";

// The same JSON value, whatever the order of object members.
bool SameJson(const Json& a, const Json& b);

// The page-facing error form of a failure with this code and message, as the pages receive it.
std::string ErrorForm(const std::string& code, const std::string& message);

// True when reference is a 14-digit local-time reference made between the two times.
bool IsReferenceBetween(const std::string& reference, const std::string& earliest,
                        const std::string& latest);

}  // namespace zk::fake
