// The kiosk's process-wide HTTP clients, created once and shared by every peer client; each
// total time-out can be overridden by its environment variable. Each takes replies of the size
// its peers send: a larger one is a fault or an attack, and fails the exchange before it can
// take the kiosk's memory.
#pragma once

#include <chrono>
#include <cstddef>

#include "http/client.hpp"

namespace zk {

namespace detail {
inline constexpr std::size_t kMiB = 1024 * 1024;
}

// Device service (card reader, printer, dispenser): commands may wait on the customer. It runs on
// the same PC and answers short records, never compressed.
inline http::HttpClient glHlvClient{std::chrono::seconds(90),
                                    "ZERKIOSK_DEVICE_TIMEOUT_MS",
                                    {.body_limit = detail::kMiB, .accept_gzip = false}};
// Operator API, wallet API, menu back-end, card and QR sales. Over the network: the longest
// answers (number searches, invoices with their lines, package lists) may come compressed.
inline http::HttpClient glBckClient{std::chrono::seconds(45),
                                    "ZERKIOSK_BACKEND_TIMEOUT_MS",
                                    {.body_limit = 8 * detail::kMiB, .accept_gzip = true}};
// Plain GET requests to back-ends (update server's version records, wallet status).
inline http::HttpClient glbBckClient{std::chrono::seconds(45),
                                     "ZERKIOSK_GET_TIMEOUT_MS",
                                     {.body_limit = detail::kMiB, .accept_gzip = true}};
// Builds from the update server: tens of megabytes over a kiosk's line, which may be slow.
inline http::HttpClient glUpdateClient{std::chrono::minutes(15), "ZERKIOSK_UPDATE_TIMEOUT_MS"};

}  // namespace zk
