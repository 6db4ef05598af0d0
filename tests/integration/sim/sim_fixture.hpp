// A simulator on free local ports with the committed data, and a client that talks to it the way
// the kiosk does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/client.hpp"
#include "sim/simulator.hpp"

namespace zk::sim {

class SimTest : public ::testing::Test {
 protected:
  static SimData committed_data() {
    return load_data(std::filesystem::path(ZK_SOURCE_DIR) / "sim/data");
  }

  void SetUp() override {
    SimData data = committed_data();
    data.device["pin_digit_ms"] = pin_digit_ms;
    if (!data_dir.empty()) data.dir = data_dir;
    std::map<std::string, std::string> listen;
    for (const auto& spec : kListeners) listen[spec.name] = "127.0.0.1:0";
    sim = std::make_unique<Simulator>(data, listen);
    sim->start();
  }

  http::ClientResponse send(const std::string& method, const std::string& listener,
                            const std::string& path, const std::string& body = "",
                            const std::vector<std::pair<std::string, std::string>>& headers = {},
                            const http::HttpClient* with = nullptr) const {
    http::ClientRequest request(method, sim->url(listener) + path, body);
    for (const auto& [name, value] : headers) request.headers.add(name, value);
    return (with ? *with : client).send(request);
  }

  static Json json(const http::ClientResponse& response) {
    return Json::parse(response.body);  // throws, and fails the test, on anything but JSON
  }

  // A device-service command as the kiosk sends it, to the address of mode "kiosk" or the other.
  Json device(const std::string& name, const Json& params = nullptr,
              const std::string& listener = "device-kiosk") const {
    const std::string path = listener == "device" ? "/kiosk/v1" : "/";
    const Json body = {{"service_name", name}, {"service_params", params}};
    return json(send("POST", listener, path, body.dump()));
  }

  std::string token() const {
    const auto reply = send("POST", "operator", "/", "", {{"Authorization", kBasicCredential}});
    return json(reply).at("access_token").get<std::string>();
  }

  http::ClientResponse operator_raw(const Json& command, const std::string& bearer) const {
    return send("POST", "operator", "/", command.dump(), {{"Authorization", "Bearer " + bearer}});
  }

  Json operator_command(const Json& command) const {
    if (bearer.empty()) bearer = token();
    return json(operator_raw(command, bearer));
  }

  http::ClientResponse control(const std::string& method, const std::string& path,
                               const std::string& body = "") const {
    return send(method, kControlListener, "/control" + path, body);
  }

  void set_scenario(const Json& scenario) const {
    ASSERT_EQ(control("POST", "/scenario", scenario.dump()).code, 200) << scenario.dump();
  }

  Json journal(const std::string& query = "") const {
    return json(control("GET", "/journal" + query));
  }

  // Base64 of "kiosk:sim-secret", the credential in the committed operator data.
  static constexpr const char* kBasicCredential = "Basic a2lvc2s6c2ltLXNlY3JldA==";

  int pin_digit_ms = 10;           // fixtures may slow the customer down
  std::filesystem::path data_dir;  // fixtures may read files from elsewhere
  std::unique_ptr<Simulator> sim;
  http::HttpClient client{std::chrono::seconds(10), "ZK_SIM_TEST_TIMEOUT_MS"};
  mutable std::string bearer;
};

}  // namespace zk::sim
