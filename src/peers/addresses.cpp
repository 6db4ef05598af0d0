/*
 * Works out each peer's address anew on every call, so a changed environment variable or setting
 * takes effect at the next request. Most functions are one env_or lookup with a default; some
 * build on another address and add a path with join. The passport reader's address is also checked
 * before it is used.
 */
#include "peers/addresses.hpp"

#include <cstdlib>
#include <string_view>

#include "build_config.hpp"
#include "core/globals.hpp"

namespace zk::peers {
namespace {

// The environment's value, unless it is unset or empty.
std::string env_or(const char* name, std::string_view fallback) {
  // getenv's pointer belongs to the environment, so the value is copied into a string before
  // returning.
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

// base + path without a doubled slash where they meet.
std::string join(std::string base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base.append(path);
}

constexpr std::string_view kPassportReaderUrl = "ws://127.0.0.1:90/echo";

// A WebSocket address with nothing that could end or extend a header's source list.
bool plain_websocket_url(std::string_view url) {
  if (!url.starts_with("ws://") && !url.starts_with("wss://")) return false;
  // Where char is signed, non-ASCII bytes are negative and fail the first test too.
  for (const char ch : url)
    if (ch <= ' ' || ch == ';' || ch == ',' || ch == '\'' || ch == '"' || ch == 0x7f) return false;
  return true;
}

std::string pekko_host() {
  return env_or("ZERKIOSK_PEKKO_URL", ZK_PEKKO_URL);
}

}  // namespace

std::string device_url_for_mode() {
  if (Startup()->Mode == KioskMode::Kiosk)
    return env_or("ZERKIOSK_DEVICE_KIOSK_URL", "http://localhost:8000");
  return device_service_url();
}

std::string device_service_url() {
  return env_or("ZERKIOSK_DEVICE_URL", "http://localhost:27028/kiosk/v1");
}

std::string operator_url() {
  return env_or("ZERKIOSK_OPERATOR_URL", glZerovaAPIURL);
}

std::string number_search_url() {
  // An override is taken whole, with no path added; only the default follows operator_url().
  return env_or("ZERKIOSK_NUMBER_SEARCH_URL", join(operator_url(), "/zerova/"));
}

std::string pekko_request_url() {
  return join(pekko_host(), "/jump/v1/spose/payment/request");
}

std::string pekko_status_url() {
  return join(pekko_host(), "/jump/v1/spose/payment/status");
}

std::string menu_url() {
  // Here the path is added to an override as well, so the variable names just the host part.
  return join(env_or("ZERKIOSK_MONITOR_URL", "http://" + Startup()->MonitorIP + ":8000"),
              glMenuConfigURL);
}

std::string update_prod_url() {
  return env_or("ZERKIOSK_UPDATE_PROD_URL", ZK_UPDATE_PROD_URL);
}

std::string update_test_url() {
  return env_or("ZERKIOSK_UPDATE_TEST_URL", ZK_UPDATE_TEST_URL);
}

std::string update_test_binary_url() {
  return env_or("ZERKIOSK_UPDATE_TEST_BINARY_URL", ZK_UPDATE_TEST_BINARY_URL);
}

std::string passport_reader_url() {
  const std::string url = env_or("ZERKIOSK_PASSPORT_URL", kPassportReaderUrl);
  return plain_websocket_url(url) ? url : std::string(kPassportReaderUrl);
}

}  // namespace zk::peers
