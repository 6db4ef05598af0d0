/*
 * Sends commands to the device service and evens out its error replies. SendRequestHlvServiceAPI
 * posts the command, decodes the reply and, if that worked, lets rewrite_device_exception replace
 * a device exception's code and message. SendHlvSaleConfirm is one such command, with logging
 * around it.
 */
#include "peers/device_client.hpp"

#include "core/globals.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "peers/clients.hpp"
#include "peers/device_commands.hpp"
#include "peers/exchange.hpp"

namespace zk {
namespace {

// The device reported a failure of its own: the page shows our generic device error instead.
void rewrite_device_exception(ServiceResponseJSON& reply) {
  const ServiceExceptionJSON& exception = reply.Response.Exception;
  // Both conditions are needed: a reply with Status false but no exception code keeps the response
  // code the device gave.
  if (reply.Status || exception.ErrorCode.empty()) return;
  // The device's own text is logged here because the code and message the page shows are about to
  // be replaced.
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

MaybeError SendRequestHlvServiceAPI(const std::string& service_name, Json params,
                                    ServiceResponseJSON& reply) {
  using peers::LogTo;
  // Unlike the sale client's profile, this one gives a time-out and other transport failures codes
  // of their own, so callers can tell them apart.
  static const peers::ExchangeProfile kDevice = {
      .client = glHlvClient,
      .peer = metrics::Peer::Device,
      .build = {"protocol", "U001"},
      .build_log = {{LogTo::Standard, "Config ERR {error}"}},
      .timeout = {"network", "U007"},
      .transport = {"network", "U008"},
      .status_log = {{LogTo::Standard, "Backend Result ERR Http {status} {url}"}},
      .decode = {"protocol", "U001"},
      .decode_log = {{LogTo::Standard, "Backend Resp: {body}"},
                     {LogTo::Standard, "Decode Error : {error}"}},
      .success_log = {{LogTo::Standard, "Backend Resp Success : {body}"}},
      .decode_quotes_secret = true,  // the card data of a cut-off answer
  };
  const std::string url = peers::device_url_for_mode();
  const std::string body = encode(ServiceRequestJSON{service_name, std::move(params)}).dump();
  MaybeError error = peers::Exchange(
      kDevice, url, [&] { return peers::json_request("POST", url, body); }, reply);
  // Only a decoded reply is looked at; after a failure its contents are unspecified.
  if (!error) rewrite_device_exception(reply);
  return error;
}

MaybeError SendHlvSaleConfirm(const std::string& db_ref_no, const std::string& trace_no,
                              const std::string& ddtd, const std::string& prg_name) {
  const Json params = encode(SaleConfirmParams{
      .DbRefNo = db_ref_no, .TraceNo = trace_no, .Ddtd = ddtd, .PrgName = prg_name});
  const std::string command = "confirmSaleCompleted";
  // Built from the same record and params as the request, so the printed line matches the body
  // sent.
  peers::print_line("*** reqJSON " + encode(ServiceRequestJSON{command, params}).dump());
  ServiceResponseJSON reply;
  MaybeError error = SendRequestHlvServiceAPI(command, params, reply);
  // The reply is a local that is dropped, so the caller learns only whether the exchange failed.
  if (error) StdLog("Sale Confirm resp: %s", describe(*error).c_str());
  return error;
}

}  // namespace zk
