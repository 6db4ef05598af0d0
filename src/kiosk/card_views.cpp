#include "kiosk/card_views.hpp"

#include <string_view>

#include "core/db_ref.hpp"
#include "kiosk/endpoint.hpp"
#include "log/log.hpp"
#include "peers/device_client.hpp"
#include "peers/device_commands.hpp"

namespace zk {
namespace {

// What the PIN pad reports for its clear key, and what the page expects instead.
constexpr std::string_view kPadClearKey = "\x0E";
constexpr std::string_view kClearForPage = "C";

}  // namespace

// A leftover card operation on the device would refuse the new one, so it is cancelled first;
// that cancel's outcome does not matter.
void ajaxInsertCardView(http::Context& c) {
  InsertCardJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  if (req.DbRefNo.empty()) req.DbRefNo = NewDbRefNo();

  ServiceResponseJSON ignored;
  SendRequestHlvServiceAPI(DeviceCommands().cancel, encode(CancelParams{req.DbRefNo, req.PrgName}),
                           ignored);
  const CardOperationParams params{req.DbRefNo, req.ZerAmount, req.PrgName};
  if (auto reply = SendDeviceCommand(c, "insertCard", encode(params))) c.json(*reply);
}

void ajaxInsertCardBufferView(http::Context& c) {
  if (auto reply = SendDeviceCommand(c, "getRemoveCardBuffer", nullptr)) c.json(*reply);
}

// The page charges the card on status true alone, so a PIN result other than "000" must not
// read as success.
void ajaxInsertPincodeView(http::Context& c) {
  InsertPinJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);

  const CardOperationParams params{req.DbRefNo, req.ZerAmount, req.PrgName};
  auto reply = SendDeviceCommand(c, "insertPin", encode(params));
  if (!reply) return;
  if (reply->Response.ResponseCode != "000") reply->Status = false;
  c.json(*reply);
}

void ajaxCancelOperationView(http::Context& c) {
  CancelRequestJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);

  auto reply = SendDeviceCommand(c, DeviceCommands().cancel, encode(CancelParams{req.DbRefNo, {}}));
  LOGInfo("CancelOperationAPI :\n\treq: %s", encode(req).dump().c_str());
  if (reply) c.json(*reply);
}

void ajaxPasswordBufferView(http::Context& c) {
  auto reply = SendDeviceCommand(c, DeviceCommands().pinBuffer, nullptr);
  if (!reply) return;
  if (reply->Response.BufferStr == kPadClearKey) reply->Response.BufferStr = kClearForPage;
  c.json(*reply);
}

}  // namespace zk
