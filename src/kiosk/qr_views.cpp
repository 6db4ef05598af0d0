#include "kiosk/qr_views.hpp"

#include "core/app_error.hpp"
#include "core/db_ref.hpp"
#include "core/sale_records.hpp"
#include "kiosk/card_views.hpp"
#include "log/log.hpp"
#include "peers/backend_client.hpp"

namespace zk {
namespace {

// The reply goes to the page as the device service wrote it; the page reads members of
// "response" that only the device service knows.
void sendQrCommand(http::Context& c, const std::string& service_name, const Json& params) {
  PassSaleResponseJSON reply;
  if (auto error = SendPassMpmTransaction(service_name, params, reply))
    return c.json(AppErrorToJSON(*error));
  c.json(reply);
}

}  // namespace

void ajaxPassMpmQRView(http::Context& c) {
  InsertCardJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  if (req.DbRefNo.empty()) req.DbRefNo = NewDbRefNo();

  sendQrCommand(c, "passMpmSaleQr",
                {{"db_ref_no", req.DbRefNo}, {"amount", req.ZerAmount}, {"prg_name", req.PrgName}});
}

void ajaxPassMpmInquiryView(http::Context& c) {
  StdLog("***ajaxPassMpmInquiryView");
  passInquiryREQ req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  if (req.DbRefNo.empty()) req.DbRefNo = NewDbRefNo();

  sendQrCommand(c, "passInquiry",
                {{"db_ref_no", req.DbRefNo},
                 {"payment_request_id", req.PaymentRequestId},
                 {"qr_data", req.QrData}});
}

void RegisterQrRoutes(http::Router& router) {
  auto ajax = router.group("/ajax");
  ajax.post("/pass_mpmsale", ajaxPassMpmQRView);
  ajax.post("/pass_inquiry", ajaxPassMpmInquiryView);
}

}  // namespace zk
