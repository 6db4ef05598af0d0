/*
 * Shows the bill payment pages, relays the subscriber and invoice lookups, and charges a bill by
 * card or by QR. Both payment views decode the same request and build the same OperatorOrder; its
 * callbacks make the "pay" command from a sale and complete the receipt from the operator's
 * answer. Those callbacks refer to the view's own request, so an order must not be used after its
 * view returns.
 */
#include "zerova/bill_payment_views.hpp"

#include <string>

#include "sale/payment_order.hpp"
#include "zerova/bill_payment_records.hpp"
#include "zerova/operator_relay.hpp"
#include "zerova/unit_form.hpp"

namespace zk {
namespace {

// The payment profile the device service has for the IPTV partner; it is the only one the card
// sale of a bill payment passes on.
constexpr const char* kLumivoProgram = "Lumivo";
// Same text as kLumivoProgram but a different test: this one is compared with Company to shape the
// receipt, that one with PrgName to choose the sale program.
constexpr const char* kLumivoCompany = "Lumivo";
constexpr const char* kLumivoTvFee = "2500";
constexpr const char* kDalboCompany = "dalbo_internet";

// "Lumivo" gives "Lumivo төлбөр"; the Dalbo code is not fit for display and gets a written-out
// name.
std::string BillServiceName(const std::string& company) {
  return company == kDalboCompany ? "Далбо Интернэт төлбөр" : company + " төлбөр";
}

// An IPTV bill belongs to a contract rather than a phone: its number goes on the receipt as the
// contract, with the fixed TV fee.
ReceiptMembers BillReceipt(const ZerovaSendPaymentReqJSON& req, const ZerovaPayRespJSON& answer) {
  ReceiptMembers members{req.Msisdn, BillServiceName(req.Company), req.Entrno, answer.TotalAmount,
                         ""};
  if (req.Company == kLumivoCompany) {
    members.phoneNo.clear();
    // Replaces whatever Entrno the request carried.
    members.entrno = req.Msisdn;
    members.lumivoTv = kLumivoTvFee;
  }
  return members;
}

OperatorOrder<ZerovaPayRespJSON> BillPaymentOrder(const ZerovaSendPaymentReqJSON& req,
                                                  const char* endpoint) {
  OperatorOrder<ZerovaPayRespJSON> order;
  order.facts = {endpoint,  BillServiceName(req.Company), req.Id, req.Amount, req.PrgName,
                 req.Msisdn};
  // Runs once there is a sale, which becomes the single payment line. The values are positional
  // and must follow the member order of ZerovaPayReqJSON.
  order.command = [&req](const HlvSaleResponseJSON& sale) {
    return encode(ZerovaPayReqJSON{
        "pay", req.Msisdn, req.Amount, "", req.Vattype, req.Vatregno, req.Id, {sale}});
  };
  // A hand-picked subset: the VAT register number and the sale itself are not among the logged
  // fields.
  order.commandLog = {{"CMD", "pay"},
                      {"Msisdn", req.Msisdn},
                      {"VatType", req.Vattype},
                      {"Amount", req.Amount},
                      {"Req-ID", req.Id}};
  // The answer is taken by non-const reference because the receipt is completed in place, inside
  // its Vatresponse.
  order.complete = [&req](ZerovaPayRespJSON& answer, const HlvSaleResponseJSON& sale) {
    CompleteReceipt(answer.Vatresponse, BillReceipt(req, answer), sale.Response);
  };
  order.ddtd = [](const ZerovaPayRespJSON& answer) { return answer.Vatresponse.BillId; };
  return order;
}

}  // namespace

void zerovaPaymentView(http::Context& c) {
  c.render("zerova/payment.html", Json::object());
}

void zerovaPaymentTransactionView(http::Context& c) {
  if (auto form = BindUnitForm(c))
    c.render("zerova/payment_transaction.html", UnitTransactionData(*form));
}

void ajaxInfoView(http::Context& c) {
  RelayOperatorLookup<ZerovaInfoReqJSON, ZerovaInfoRespJSON>(c, "info", IdRule::DefaultToNow);
}

void ajaxInvoiceView(http::Context& c) {
  RelayOperatorLookup<ZerovaInvoiceReqJSON, ZerovaInvoiceRespJSON>(c, "invoice", IdRule::AsSent);
}

void ajaxPaymentSendPaymentView(http::Context& c) {
  ZerovaSendPaymentReqJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  // "Lumivo" passes through and any other name becomes "". The order's facts still carry the name
  // as the page sent it.
  const std::string sale_program = req.PrgName == kLumivoProgram ? req.PrgName : "";
  ChargeByCard(c, {sale_program}, BillPaymentOrder(req, "/zerova/ajax/payment-send-payment"));
}

void ajaxSendPaymentView(http::Context& c) {
  ZerovaSendPaymentReqJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  ChargeByQr(c, req.Saleresp, BillPaymentOrder(req, "/zerova/ajax/pass-send-payment"),
             Confirmation::None);
}

}  // namespace zk
