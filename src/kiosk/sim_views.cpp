#include "kiosk/sim_views.hpp"

#include "core/db_ref.hpp"
#include "kiosk/endpoint.hpp"
#include "log/log.hpp"
#include "peers/backend_client.hpp"
#include "peers/device_commands.hpp"

namespace zk {
namespace {

// The command, logged the way the dispenser's support staff read it.
std::optional<ServiceResponseJSON> sendLogged(http::Context& c, const std::string& service_name,
                                              const DispenserParams& params) {
  const Json json = encode(params);
  LOGInfo("SendRequestHlvServiceAPI :\n\treq: %s", DeviceCommandText(service_name, json).c_str());
  return SendDeviceCommand(c, service_name, json);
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

  if (auto reply = sendLogged(c, "dispenserGetSimCard", DispenserParams{req.DbRefNo}))
    c.json(*reply);
}

// Whatever the dispenser says about the reject, the card may have left the stack, so any reply
// counts it; only an exchange that never reached the device leaves the count alone.
void ajaxSimCardToBinView(http::Context& c) {
  SimCardToBinJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);

  auto reply = sendLogged(c, "dispenserCardToBin", DispenserParams{NewDbRefNo()});
  if (!reply) return;
  SimCountNumber();
  c.json(*reply);
}

}  // namespace zk
