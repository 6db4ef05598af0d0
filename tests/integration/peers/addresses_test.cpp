// Peer addresses: built-in defaults and their environment overrides.
#include "peers/addresses.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "core/globals.hpp"
#include "peer_fixture.hpp"
#include "support/startup.hpp"

namespace zk::peers {
namespace {

// Checks the address each peer function returns, first with nothing overridden and then with
// environment variables set. The device address also depends on the kiosk mode, and the menu
// address on the monitor IP from the startup settings, so the tests change those before asking.
// Addresses are worked out at each call, which lets one test change a setting and ask again.
class AddressesTest : public fake::PeerTest {};

TEST_F(AddressesTest, Defaults) {
  test::UseKioskMode("kiosk");
  EXPECT_EQ(device_url_for_mode(), "http://localhost:8000");
  // Only the exact text "kiosk" selects port 8000. A capital letter or an empty mode falls through
  // to the device service address.
  for (const char* tour : {"toursim", "adkiosk", "Kiosk", ""}) {
    test::UseKioskMode(tour);
    EXPECT_EQ(device_url_for_mode(), "http://localhost:27028/kiosk/v1") << tour;
  }
  EXPECT_EQ(device_service_url(), "http://localhost:27028/kiosk/v1");
  EXPECT_EQ(operator_url(), ZK_OPERATOR_URL);
  EXPECT_EQ(number_search_url(), std::string(ZK_OPERATOR_URL) + "/zerova/");
  EXPECT_EQ(pekko_request_url(), std::string(ZK_PEKKO_URL) + "/jump/v1/spose/payment/request");
  EXPECT_EQ(pekko_status_url(), std::string(ZK_PEKKO_URL) + "/jump/v1/spose/payment/status");
  // The monitor setting supplies just the host; the port and path are added to it.
  test::ChangeStartup([&](StartupSettings& s) { s.MonitorIP = "10.0.0.5"; });
  EXPECT_EQ(menu_url(), "http://10.0.0.5:8000/api/v1/get_menu_config/");
  EXPECT_EQ(update_prod_url(), ZK_UPDATE_PROD_URL);
  EXPECT_EQ(update_test_url(), ZK_UPDATE_TEST_URL);
  EXPECT_EQ(update_test_binary_url(), ZK_UPDATE_TEST_BINARY_URL);
}

TEST_F(AddressesTest, EnvironmentOverrides) {
  set_env("ZERKIOSK_DEVICE_KIOSK_URL", "http://dev:1");
  set_env("ZERKIOSK_DEVICE_URL", "http://dev:2/v1");
  set_env("ZERKIOSK_OPERATOR_URL", "http://op:3/");
  set_env("ZERKIOSK_PEKKO_URL", "http://pekko:4/");
  set_env("ZERKIOSK_MONITOR_URL", "http://mon:5");
  set_env("ZERKIOSK_UPDATE_PROD_URL", "http://up:6/prod.json");
  set_env("ZERKIOSK_UPDATE_TEST_URL", "http://up:6/test.json");
  set_env("ZERKIOSK_UPDATE_TEST_BINARY_URL", "http://up:6/test.bin");
  // Each mode has its own variable, so both are set to different hosts to show which one is read.
  test::UseKioskMode("kiosk");
  EXPECT_EQ(device_url_for_mode(), "http://dev:1");
  test::UseKioskMode("toursim");
  EXPECT_EQ(device_url_for_mode(), "http://dev:2/v1");
  EXPECT_EQ(device_service_url(), "http://dev:2/v1");
  EXPECT_EQ(operator_url(), "http://op:3/");
  EXPECT_EQ(number_search_url(), "http://op:3/zerova/");
  EXPECT_EQ(pekko_request_url(), "http://pekko:4/jump/v1/spose/payment/request");
  EXPECT_EQ(menu_url(), "http://mon:5/api/v1/get_menu_config/");
  EXPECT_EQ(update_prod_url(), "http://up:6/prod.json");
  EXPECT_EQ(update_test_url(), "http://up:6/test.json");
  EXPECT_EQ(update_test_binary_url(), "http://up:6/test.bin");

  // Set last because the number search follows the operator address until it has its own variable,
  // which is then used as it stands, with no path added.
  set_env("ZERKIOSK_NUMBER_SEARCH_URL", "http://search:7/find");
  EXPECT_EQ(number_search_url(), "http://search:7/find");
}

}  // namespace
}  // namespace zk::peers
