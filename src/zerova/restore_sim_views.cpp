/*
 * Serves the SIM restore's pages, its price check and its two payment endpoints. The price check
 * passes the operator's price to QuotePrices under the request's id, and ReadPaidRestore later has
 * the page's amount checked under that id and the same label, so the check must come first and the
 * page must keep its id. A restore that costs nothing ends inside ReadPaidRestore. A paid one
 * becomes an OperatorOrder, which ChargeByCard or ChargeByQr carries out.
 */
#include "zerova/restore_sim_views.hpp"

#include <optional>
#include <string>

#include "core/globals.hpp"
#include "sale/amounts.hpp"
#include "sale/payment_order.hpp"
#include "zerova/operator_relay.hpp"
#include "zerova/owner_check.hpp"
#include "zerova/restore_sim_records.hpp"

namespace zk {
namespace {

constexpr const char* kRestoreService = "Сим сэргээх";
constexpr const char* kRestoreCommand = "restoresim";
// Compared as text, so an answer code of "0" does not count as success.
constexpr const char* kOperatorSuccess = "000";
// The operator's restore price, as the price check relayed it.
constexpr const char* kRestorePrice = "the SIM restore's price";

// Leaves the IMSI, the VAT register number and the payment lines out of the log.
LogItems RestoreLog(const ZerovaRestoreSimReqJSON& req) {
  return {{"CMD", req.Cmd}, {"Msisdn", req.Msisdn}, {"Amount", req.Amount}, {"Req-ID", req.Id}};
}

// A price below 1: the operator moves the number without any sale.
void RestoreFree(http::Context& c, const ZerovaRestoreSimReqJSON& req) {
  ZerovaRestoreSimRespJSON answer;
  const MaybeError error = SendRequestZerovaAPI(encode(req).dump(), answer);
  // Logged before the error check, so that a failed send leaves its request in the log too.
  LogSaleEntry("SendRequestZerovaAPI Free :", RestoreLog(req));
  if (error) return c.json(AppErrorToJSON(*error));
  CountFreeSale(kRestoreService, answer.Code);
  // The answer was decoded from the operator's reply, so has_txn is set here, where it is known
  // that no payment was taken.
  answer.HasTxn = false;
  LogSaleEntry("ResponseZerovaAPI :", {{"Code", answer.Code}, {"Msg", answer.Msg}});
  c.json(answer);
}

OperatorOrder<ZerovaRestoreSimRespJSON> RestoreOrder(const ZerovaRestoreSimReqJSON& req,
                                                     const char* endpoint) {
  OperatorOrder<ZerovaRestoreSimRespJSON> order;
  order.facts = {endpoint, kRestoreService, req.Id, req.Amount, "", req.Msisdn};
  // This callback and the one for complete hold a reference to req, so the caller's request must
  // outlive the order.
  order.command = [&req](const HlvSaleResponseJSON& sale) {
    // Works on a copy: req stays as it was read, and a repeated call does not pile up payment
    // lines.
    ZerovaRestoreSimReqJSON command = req;
    command.PaymentLines.push_back(sale);
    return encode(command);
  };
  order.commandLog = RestoreLog(req);
  order.complete = [&req](ZerovaRestoreSimRespJSON& answer, const HlvSaleResponseJSON& sale) {
    answer.HasTxn = true;
    // The receipt's total comes from the operator's answer, not from the amount the page asked
    // for.
    CompleteReceipt(answer.Vatresponse,
                    {req.Msisdn, kRestoreService, req.Entrno, answer.TotalAmount, ""},
                    sale.Response);
  };
  order.ddtd = [](const ZerovaRestoreSimRespJSON& answer) { return answer.Vatresponse.BillId; };
  return order;
}

// Reads the restore request. Answers the page and returns nothing for a body that does not decode
// (400 with the decoder's text), an amount that is not the price (the error form) and for a free
// restore, which is done here.
std::optional<ZerovaRestoreSimReqJSON> ReadPaidRestore(http::Context& c) {
  ZerovaRestoreSimReqJSON req;
  if (auto error = c.decode_json(req)) {
    c.text(*error, 400);
    return std::nullopt;
  }
  // Set after decoding, so that it replaces any "cmd" in the body; the free and the paid path both
  // send it.
  req.Cmd = kRestoreCommand;
  const auto amount = ReadPageAmounts(c, req.Id, {{req.Amount, kRestorePrice}});
  if (!amount) return std::nullopt;
  // An amount read as 0 is settled here and the caller gets nothing, while 5000 falls through and
  // the request is returned for charging. An empty result therefore does not mean failure, only
  // that the page already has its answer.
  if (amount->front() == 0) {
    RestoreFree(c, req);
    return std::nullopt;
  }
  return req;
}

}  // namespace

void zerovaRestoreSimView(http::Context& c) {
  c.render("zerova/restore_sim.html", {{"runmode", std::string(glRunMode)}});
}

void zerovaActionRestoreSimView(http::Context& c) {
  ZerovaRestoreSimForm form;
  if (auto error = c.bind_form(form)) return c.text(*error, 500);
  c.render("zerova/restore_sim_action.html", {{"phone", form.Phone},
                                              {"amount", form.Amount},
                                              {"sim_no", form.SimNo},
                                              {"db_ref_no", form.DbRefNo},
                                              {"entrno", form.EntrNo},
                                              {"glTour", Startup()->Tour}});
}

void ajaxCheckRestoreSimView(http::Context& c) {
  const auto request = ReadOwnedNumber(c);
  if (!request) return;
  // Rebuilt from three fields of the checked request, so nothing else the page sent reaches the
  // operator.
  const ZerovaCheckRestoreSimReqJSON command{"get-simchange-price", request->Msisdn, request->Regno,
                                             request->Id};
  ZerovaCheckRestoreSimRespJSON answer;
  if (!SendOperatorCommand(c, command, answer)) return;
  // Quoted before the answer goes out, so the price is on record when the page posts its restore.
  // Answers with another code reach the page without a quote.
  if (answer.Code == kOperatorSuccess)
    QuotePrices(command.Id, kRestorePrice, {{"", answer.Amount}});
  c.json(answer);
}

// The restore sale sends only the amount and the reference to the device service.
void ajaxRestoreSimView(http::Context& c) {
  if (const auto req = ReadPaidRestore(c))
    ChargeByCard(c, {.prgName = "", .vatpsBillType = false},
                 RestoreOrder(*req, "/zerova/ajax/restore-sim"));
}

void ajaxPassRestoreSimView(http::Context& c) {
  // A body without "saleresp" hands ChargeByQr an empty sale.
  if (const auto req = ReadPaidRestore(c))
    ChargeByQr(c, req->Saleresp.value_or(HlvSaleResponseJSON{}),
               RestoreOrder(*req, "/zerova/ajax/pass-restore-sim"), Confirmation::OnSuccess);
}

}  // namespace zk
