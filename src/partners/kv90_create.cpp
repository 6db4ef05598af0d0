// The creation of an IP-phone number: paid by card (the kiosk charges the card first), paid by QR
// (the page has had it paid), or free, typically a coupon number with a free card. No SIM is
// handed out, and a paid number is confirmed to the device service in every kiosk mode.
#include <optional>
#include <string>

#include "core/app_error.hpp"
#include "core/globals.hpp"
#include "partners/kv90_records.hpp"
#include "partners/kv90_views.hpp"
#include "sale/payment_order.hpp"
#include "zerova/new_number_form.hpp"
#include "zerova/operator_relay.hpp"

namespace zk {
namespace {

using Request = KV90CreateNewNumberReqJSON;
using Answer = KV90CreateNewNumberRespJSON;

constexpr const char* kService = "KV90 Шинэ дугаар";

// Total 0: the operator creates the number without any sale; the receipt data name the coupon.
void CreateFree(http::Context& c, const Request& req) {
  Answer answer;
  const MaybeError error = SendRequestZerovaAPI(encode(req).dump(), answer);
  LogSaleEntry("SendRequestZerovaAPI Free :", {{"CMD", req.Cmd},
                                               {"Msisdn", req.Msisdn},
                                               {"Req-ID", req.Id},
                                               {"CouponCode", req.Couponcode}});
  if (error) return c.json(AppErrorToJSON(*error));
  answer.HasTxn = false;
  VatResponseJSON& vat = answer.Vatresponse;
  vat.PhoneNo = req.Msisdn;
  vat.Code = req.Couponcode;
  vat.KioskName = Startup()->KioskName;
  vat.ServiceName = kService;
  vat.BankTransactions.emplace_back();
  LogSaleEntry("ResponseZerovaAPI :", {{"Code", answer.Code}, {"Msg", answer.Msg}});
  c.json(answer);
}

// The creation command with the sale attached, and the receipt data completed. The operator's
// own total, installation fee and deposit stay as it sent them.
OperatorOrder<Answer> CreationOrder(const Request& req, std::int64_t total, const char* endpoint) {
  OperatorOrder<Answer> order;
  order.facts = {endpoint, kService, req.Id, std::to_string(total), req.PrgName, req.Msisdn};
  order.command = [&req](const HlvSaleResponseJSON& sale) {
    Request command = req;
    command.PaymentLines.push_back(sale);
    return encode(command);
  };
  order.commandLog = {{"CMD", req.Cmd}, {"Msisdn", req.Msisdn}, {"Req-ID", req.Id}};
  order.complete = [&req](Answer& answer, const HlvSaleResponseJSON& sale) {
    answer.HasTxn = true;
    VatResponseJSON& vat = answer.Vatresponse;
    CompleteReceipt(vat, {req.Msisdn, kService, vat.Entrno, vat.TotalAmount, vat.LumivoTv},
                    sale.Response);
  };
  order.ddtd = [](const Answer& answer) { return answer.Vatresponse.BillId; };
  return order;
}

// The service always sends the creation command as a local customer's.
std::optional<PaidCreation<Request>> ReadCreation(http::Context& c) {
  return ReadPaidCreation<Request>(
      c,
      [](Request& req) {
        req.Cmd = "newnumber";
        req.Isforeign = "N";
      },
      CreateFree);
}

}  // namespace

void ajaxKV90CreateNewNumberView(http::Context& c) {
  if (const auto paid = ReadCreation(c))
    ChargeByCard(c, {paid->req.PrgName},
                 CreationOrder(paid->req, paid->total, "/kv90/ajax/kv90createnumber"));
}

void ajaxPassKV90CreateNumberView(http::Context& c) {
  if (const auto paid = ReadCreation(c))
    ChargeByQr(c, paid->req.Saleresp,
               CreationOrder(paid->req, paid->total, "/kv90/ajax/pass-kv90createnumber"),
               Confirmation::OnSuccess);
}

}  // namespace zk
