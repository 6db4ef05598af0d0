#include "kiosk/sim_views.hpp"

#include "core/app_error.hpp"
#include "core/db_ref.hpp"
#include "core/sale_records.hpp"
#include "core/startup.hpp"
#include "kiosk/endpoint.hpp"
#include "log/log.hpp"
#include "peers/backend_client.hpp"
#include "peers/device_client.hpp"
#include "peers/device_commands.hpp"
#include "sale/payment_order.hpp"
#include "sale/sale_journal.hpp"

namespace zk {
namespace {

// The command, logged the way the dispenser's support staff read it.
Json logged(const std::string& service_name, const DispenserParams& params) {
  const Json json = encode(params);
  LOGInfo("SendRequestHlvServiceAPI :\n\treq: %s", DeviceCommandText(service_name, json).c_str());
  return json;
}

bool handedOut(const ServiceResponseJSON& reply) {
  return reply.Status && reply.Response.ResponseCode == "000";
}

// A SIM that did not come out after it was sold: the journal keeps the sale as not handed out,
// and the page learns that the customer has paid.
void answerNotHandedOut(http::Context& c, const std::string& reference,
                        const ServiceResponseJSON& answer, const std::string& failure) {
  Json body = encode(answer);
  if (reference.empty()) return c.json(body);  // no sale is made without a reference
  if (auto sale = JournalNotDispensed(reference, failure)) {
    LOGError("SIM of the paid sale %s not dispensed: %s", reference.c_str(), failure.c_str());
    // The operator accepted a payment of the reference: the customer is owed the SIM or the money.
    body["paid_sale"] =
        encode(PaidSaleJSON{reference, std::to_string(sale->amount), Startup()->KioskID});
  }
  c.json(body);
}

}  // namespace

void ajaxGetSimNoView(http::Context& c) {
  GetSimNoJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);

  const SimNumberParams params{NewDbRefNo(), req.ZerPhone};
  if (auto reply = SendDeviceCommand(c, "dispenserGetSimNo", encode(params))) c.json(*reply);
}

void ajaxGetSimCardView(http::Context& c) {
  StdLog("***ajaxGetSimCardView");
  GetSimCardJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);

  const std::string command = "dispenserGetSimCard";
  ServiceResponseJSON reply;
  if (auto error = SendRequestHlvServiceAPI(command, logged(command, {req.DbRefNo}), reply)) {
    return answerNotHandedOut(c, req.DbRefNo, AppErrorToJSON(*error),
                              FailedExchange(*error).saleMessage);
  }
  if (handedOut(reply)) return c.json(reply);
  answerNotHandedOut(c, req.DbRefNo, reply,
                     reply.Response.ResponseCode + " " + reply.Response.ResponseMsg);
}

// Whatever the dispenser says about the reject, the card may have left the stack, so any reply
// counts it; only an exchange that never reached the device leaves the count alone.
void ajaxSimCardToBinView(http::Context& c) {
  SimCardToBinJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);

  const std::string command = "dispenserCardToBin";
  auto reply = SendDeviceCommand(c, command, logged(command, {NewDbRefNo()}));
  if (!reply) return;
  SimCountNumber();
  c.json(*reply);
}

}  // namespace zk
