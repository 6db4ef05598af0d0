// The kiosk's process-wide HTTP clients, created once and shared by every peer client; each
// total time-out can be overridden by its environment variable.
#pragma once

#include <chrono>

#include "http/client.hpp"

namespace zk {

// Device service (card reader, printer, dispenser): commands may wait on the customer.
inline http::HttpClient glHlvClient{std::chrono::seconds(90), "ZERKIOSK_DEVICE_TIMEOUT_MS"};
// Operator API, wallet API, menu back-end, card and QR sales.
inline http::HttpClient glBckClient{std::chrono::seconds(45), "ZERKIOSK_BACKEND_TIMEOUT_MS"};
// Plain GET requests to back-ends (update server, wallet status).
inline http::HttpClient glbBckClient{std::chrono::seconds(45), "ZERKIOSK_GET_TIMEOUT_MS"};
// Builds from the update server: tens of megabytes over a kiosk's line, which may be slow.
inline http::HttpClient glUpdateClient{std::chrono::minutes(15), "ZERKIOSK_UPDATE_TIMEOUT_MS"};

}  // namespace zk
