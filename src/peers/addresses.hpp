// Where every peer is reached: the built-in default, unless the environment names another
// address (tests, the peer simulator, a kiosk with its device service elsewhere).
#pragma once

#include <string>

namespace zk::peers {

// The device service for the current kiosk mode: in mode "kiosk" (exactly)
// $ZERKIOSK_DEVICE_KIOSK_URL or "http://localhost:8000", in every other mode device_service_url().
std::string device_url_for_mode();
// $ZERKIOSK_DEVICE_URL or "http://localhost:27028/kiosk/v1"; the QR sale always goes here.
std::string device_service_url();

// $ZERKIOSK_OPERATOR_URL or the build's operator API address; token and commands go here.
std::string operator_url();
// $ZERKIOSK_NUMBER_SEARCH_URL or operator_url() followed by "/zerova/".
std::string number_search_url();

// $ZERKIOSK_PEKKO_URL or the build's wallet host, followed by the payment-request path.
std::string pekko_request_url();
// The same host followed by the payment-status path.
std::string pekko_status_url();

// $ZERKIOSK_MONITOR_URL or "http://" + the IPADDRESS setting + ":8000", followed by the menu path.
std::string menu_url();

// The update server's production and test version records and the test executable.
std::string update_prod_url();
std::string update_test_url();
std::string update_test_binary_url();

// The passport reader the tourist pages connect to from the kiosk browser (a WebSocket):
// $ZERKIOSK_PASSPORT_URL or "ws://127.0.0.1:90/echo". An address that is not a plain ws:// or
// wss:// URL is not used (it also goes into the pages' Content-Security-Policy): the default is.
std::string passport_reader_url();

}  // namespace zk::peers
