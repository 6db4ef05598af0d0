#include "peers/device_client.hpp"

#include "core/globals.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "peers/clients.hpp"
#include "peers/exchange.hpp"

namespace zk {
namespace {

// The device reported a failure of its own: the page shows our generic device error instead.
void rewrite_device_exception(ServiceResponseJSON& reply) {
  const ServiceExceptionJSON& exception = reply.Response.Exception;
  if (reply.Status || exception.ErrorCode.empty()) return;
  LOGError("HLV Service Resp error : %s (%s)", exception.ErrorMessage.c_str(),
           exception.ErrorCode.c_str());
  reply.Response.ResponseCode = "U009";
  reply.Response.ResponseMsg = errorMessageFor("U009");
}

// One log text: "type code message: cause".
std::string describe(const AppError& error) {
  std::string text = error.ErrType + " " + error.Code + " " + error.Message;
  if (!error.Error.empty()) text += ": " + error.Error;
  return text;
}

}  // namespace

bool IsKioskMode() {
  return glTour.get() == "kiosk";
}

std::string CancelCommand() {
  return IsKioskMode() ? "cancelOperation" : "cancelTxn";
}

MaybeError SendRequestHlvServiceAPI(const std::string& service_name, const Json& params,
                                    ServiceResponseJSON& reply) {
  const std::string url = peers::device_url_for_mode();
  const std::string shown = http::redacted_url(url);
  const std::string body = encode(ServiceRequestJSON{service_name, params}).dump();
  http::ClientResponse response;
  try {
    response = glHlvClient.send(peers::json_request("POST", url, body));
  } catch (const http::RequestError& e) {
    StdLog("Config ERR %s", e.what());
    return NewAppError("protocol", "U001", e.what());
  } catch (const http::TransportError& e) {
    return NewAppError("network", e.timed_out() ? "U007" : "U008", e.what());
  }
  if (response.status != "200 OK")
    StdLog("Backend Result ERR Http %s %s", response.status.c_str(), shown.c_str());
  try {
    decode(response.body, reply);
  } catch (const DecodeError& e) {
    StdLog("Backend Resp: %s", response.body.c_str());
    StdLog("Decode Error : %s", e.what());
    return NewAppError("protocol", "U001", e.what());
  }
  StdLog("Backend Resp Success : %s", response.body.c_str());
  rewrite_device_exception(reply);
  return std::nullopt;
}

MaybeError SendHlvSaleConfirm(const std::string& db_ref_no, const std::string& trace_no,
                              const std::string& ddtd, const std::string& prg_name) {
  Json params = {
      {"db_ref_no", db_ref_no}, {"trace_no", trace_no}, {"ddtd", ddtd}, {"is_vatps", "false"}};
  if (!prg_name.empty()) params["prg_name"] = prg_name;
  const std::string command = "confirmSaleCompleted";
  peers::print_line("*** reqJSON " + encode(ServiceRequestJSON{command, params}).dump());
  ServiceResponseJSON reply;
  MaybeError error = SendRequestHlvServiceAPI(command, params, reply);
  if (error) StdLog("Sale Confirm resp: %s", describe(*error).c_str());
  return error;
}

}  // namespace zk
