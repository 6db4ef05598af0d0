// What the kiosk endpoints share: one device command sent for a page, and the answer to a body
// that does not decode.
#pragma once

#include <optional>
#include <string>

#include "core/record.hpp"
#include "core/service_records.hpp"
#include "http/context.hpp"

namespace zk {

// Sends one command to the device service. When the client fails, the page is answered the
// error form and nothing is returned; otherwise the reply comes back for the caller to answer.
std::optional<ServiceResponseJSON> SendDeviceCommand(http::Context& c,
                                                     const std::string& service_name, Json params);

// The error form of type "json", code U001, for the endpoints that answer an unreadable body that
// way rather than with status 400.
void AnswerBodyError(http::Context& c, const std::string& error);

// The command record as it goes to the device service, for the diagnostic log lines.
std::string DeviceCommandText(const std::string& service_name, const Json& params);

}  // namespace zk
