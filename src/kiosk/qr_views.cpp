#include "kiosk/qr_views.hpp"

#include "core/app_error.hpp"
#include "core/card_number.hpp"
#include "core/db_ref.hpp"
#include "core/sale_records.hpp"
#include "kiosk/card_views.hpp"
#include "log/log.hpp"
#include "peers/backend_client.hpp"
#include "peers/device_commands.hpp"
#include "sale/qr_payments.hpp"

namespace zk {
namespace {

// Asks the device service and answers the page: the reply as the device service wrote it (the
// page reads members of "response" that only the device service knows), card data masked as in
// every answer of a sale, or the error form.
MaybeError sendQrCommand(http::Context& c, const std::string& service_name, const Json& params,
                         PassSaleResponseJSON& reply) {
  MaybeError error = SendPassMpmTransaction(service_name, params, reply);
  if (error)
    c.json(AppErrorToJSON(*error));
  else
    c.json(MaskCard(reply));
  return error;
}

}  // namespace

void ajaxPassMpmQRView(http::Context& c) {
  InsertCardJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  if (req.DbRefNo.empty()) req.DbRefNo = NewDbRefNo();

  const std::int64_t entry =
      QrSaleRequested({req.DbRefNo, req.ZerAmount, req.PrgName, req.ZerPhone});
  if (entry == kNoJournalEntry)
    return c.json(AppErrorToJSON(NewAppError(
        "runtime", "U009", "no QR sale can be created under reference \"" + req.DbRefNo + "\"")));
  PassSaleResponseJSON reply;
  const CardOperationParams params{req.DbRefNo, req.ZerAmount, req.PrgName};
  const MaybeError error = sendQrCommand(c, "passMpmSaleQr", encode(params), reply);
  QrSaleCreated(entry, error, reply);
}

void ajaxPassMpmInquiryView(http::Context& c) {
  StdLog("***ajaxPassMpmInquiryView");
  passInquiryREQ req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  if (req.DbRefNo.empty()) req.DbRefNo = NewDbRefNo();

  PassSaleResponseJSON reply;
  const QrInquiryParams params{req.DbRefNo, req.PaymentRequestId, req.QrData};
  const MaybeError error = sendQrCommand(c, "passInquiry", encode(params), reply);
  QrSaleInquired({req.DbRefNo, req.PaymentRequestId}, error, reply);
}

}  // namespace zk
