// The creation of a new number: paid by card (the kiosk charges the card first), paid by QR (the
// page has had it paid), or free; the tourist pages' variant names the receipt's service itself.
#include <string>

#include "core/amount.hpp"
#include "core/globals.hpp"
#include "sale/payment_order.hpp"
#include "zerova/new_number_form.hpp"
#include "zerova/new_number_records.hpp"
#include "zerova/new_number_views.hpp"
#include "zerova/operator_relay.hpp"

namespace zk {
namespace {

constexpr const char* kNewNumberService = "Шинэ дугаар";
constexpr const char* kCreateCommand = "newnumber";
// A kiosk set to this mode creates numbers without confirming the card sale to the device.
constexpr const char* kUnconfirmedMode = "true";

// Total 0: the operator creates the number without any sale; the receipt data say so.
void CreateFree(http::Context& c, const ZerovaCreateNewNumberReqJSON& req) {
  LogSaleEntry(
      "SendRequestZerovaAPI Free :",
      {{"CMD", req.Cmd}, {"Msisdn", req.Msisdn}, {"NumberFee", req.Numberfee}, {"Req-ID", req.Id}});
  ZerovaCreateNewNumberRespJSON answer;
  if (!SendOperatorCommand(c, req, answer)) return;
  CountFreeSale(kNewNumberService, answer.Code);
  answer.HasTxn = false;
  VatResponseJSON& vat = answer.Vatresponse;
  vat.PhoneNo = req.Msisdn;
  vat.Code = req.Code;
  vat.KioskName = Startup()->KioskName;
  vat.ServiceName = kNewNumberService;
  vat.BankTransactions.emplace_back();
  LogSaleEntry("ResponseZerovaAPI :", {{"Code", answer.Code}, {"Msg", answer.Msg}});
  c.json(answer);
}

// The creation command with the sale attached, and the receipt data completed.
OperatorOrder<ZerovaCreateNewNumberRespJSON> CreationOrder(const ZerovaCreateNewNumberReqJSON& req,
                                                           std::int64_t total, std::string service,
                                                           const char* endpoint,
                                                           std::string confirmPrgName) {
  OperatorOrder<ZerovaCreateNewNumberRespJSON> order;
  order.facts = {endpoint,       std::move(service), req.Id, std::to_string(total),
                 confirmPrgName, req.Msisdn};
  order.command = [&req](const HlvSaleResponseJSON& sale) {
    ZerovaCreateNewNumberReqJSON command = req;
    command.PaymentLines.push_back(sale);
    return encode(command);
  };
  order.commandLog = {{"CMD", req.Cmd},
                      {"Msisdn", req.Msisdn},
                      {"NumberFee", req.Numberfee},
                      {"ProdInstallFee", req.ProdInstallfee},
                      {"ProdDepositFee", req.ProdDepositfee},
                      {"CardInstallFee", req.CardInstallfee},
                      {"Req-ID", req.Id}};
  order.complete = [&req, service = order.facts.service](ZerovaCreateNewNumberRespJSON& answer,
                                                         const HlvSaleResponseJSON& sale) {
    answer.HasTxn = true;
    VatResponseJSON& vat = answer.Vatresponse;
    CompleteReceipt(vat, {req.Msisdn, service, "", answer.TotalAmount, ""}, sale.Response);
    vat.InstallFee = req.ProdInstallfee;
    const std::int64_t deposit = ParseAmount(req.ProdDepositfee) + ParseAmount(req.CardDepositfee);
    if (deposit > 0) vat.DepositFee = std::to_string(deposit);
  };
  order.ddtd = [](const ZerovaCreateNewNumberRespJSON& answer) {
    return answer.Vatresponse.BillId;
  };
  return order;
}

std::optional<PaidCreation<ZerovaCreateNewNumberReqJSON>> ReadCreation(http::Context& c) {
  return ReadPaidCreation<ZerovaCreateNewNumberReqJSON>(
      c, [](ZerovaCreateNewNumberReqJSON& req) { req.Cmd = kCreateCommand; }, CreateFree);
}

Confirmation ModeConfirmation() {
  return Startup()->Tour == kUnconfirmedMode ? Confirmation::None : Confirmation::OnSuccess;
}

}  // namespace

void ajaxCreateNewNumberView(http::Context& c) {
  if (const auto paid = ReadCreation(c))
    ChargeByCard(c, {paid->req.PrgName},
                 CreationOrder(paid->req, paid->total, kNewNumberService,
                               "/zerova/ajax/create_new_number", paid->req.PrgName),
                 ModeConfirmation());
}

void ajaxPassCreateNumberView(http::Context& c) {
  if (const auto paid = ReadCreation(c))
    ChargeByQr(c, paid->req.Saleresp,
               CreationOrder(paid->req, paid->total, kNewNumberService,
                             "/zerova/ajax/pass-create-number", paid->req.PrgName),
               ModeConfirmation());
}

// The tourist pages name the service in their language and always have the sale confirmed.
void ajaxTourCreateNewNumberView(http::Context& c) {
  if (const auto paid = ReadCreation(c))
    ChargeByCard(c, {paid->req.PrgName},
                 CreationOrder(paid->req, paid->total, paid->req.CreateNumber,
                               "/zerova/ajax/tour_create_newnumber", ""));
}

}  // namespace zk
