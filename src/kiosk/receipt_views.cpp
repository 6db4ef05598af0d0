#include "kiosk/receipt_views.hpp"

#include "core/app_error.hpp"
#include "kiosk/endpoint.hpp"
#include "kiosk/print_doc.hpp"
#include "log/log.hpp"
#include "peers/operator_client.hpp"

namespace zk {
// The page has already laid the receipt out and rendered it; the printer gets that picture.
void ajaxPrintRecieptView(http::Context& c) {
  BaseGetRecieptJSON req;
  if (auto error = c.decode_json(req)) return AnswerBodyError(c, *error);

  // The drawing is megabytes: it moves on to the device request rather than being copied.
  PrintDoc doc{req.DbRefNo, {}};
  doc.AddRawImage(std::move(req.Data));
  LOGInfo("DocName :\n\t***DocName: %s", doc.DocName.c_str());
  if (auto reply = SendDeviceCommand(c, "printOperation", encode(PrintParams{std::move(doc)})))
    c.json(*reply);
}

void ajaxCheckVatNameView(http::Context& c) {
  StdLog("***ajaxCheckVatNameView");
  ZerovaGetCorpVatNameReqJSON req;
  if (auto error = c.decode_json(req)) return AnswerBodyError(c, *error);

  req.Cmd = "get-corp-vatname";
  ZerovaGetCorpVatNameRespJSON reply;
  if (auto error = SendRequestZerovaAPI(encode(req).dump(), reply))
    return c.json(AppErrorToJSON(*error));
  c.json(reply);
}

}  // namespace zk
