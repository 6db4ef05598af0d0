/*
 * Sends device commands for the page handlers and answers the page itself, in the JSON error form,
 * when one fails.
 */
#include "kiosk/endpoint.hpp"

#include "core/app_error.hpp"
#include "peers/device_client.hpp"

namespace zk {

std::optional<ServiceResponseJSON> SendDeviceCommand(http::Context& c,
                                                     const std::string& service_name, Json params) {
  ServiceResponseJSON reply;
  if (auto error = SendRequestHlvServiceAPI(service_name, std::move(params), reply)) {
    c.json(AppErrorToJSON(*error));
    // The error is already written to c, so a caller that gets nullopt must not answer again.
    return std::nullopt;
  }
  return reply;
}

void AnswerBodyError(http::Context& c, const std::string& error) {
  c.json(AppErrorToJSON(NewAppError("json", "U001", error)));
}

std::string DeviceCommandText(const std::string& service_name, const Json& params) {
  return encode(ServiceRequestJSON{service_name, params}).dump();
}

}  // namespace zk
