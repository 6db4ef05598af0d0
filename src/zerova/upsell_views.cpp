#include "zerova/upsell_views.hpp"

#include <map>
#include <optional>
#include <string>

#include "core/globals.hpp"
#include "log/log.hpp"
#include "sale/amounts.hpp"
#include "sale/payment_order.hpp"
#include "zerova/operator_relay.hpp"
#include "zerova/upsell_records.hpp"

namespace zk {
namespace {

constexpr const char* kUpsellService = "Багц Ахиулах";
constexpr const char* kUpsellCommand = "upsell";
constexpr const char* kOperatorSuccess = "000";
// The additional deposit of each product offered, as the product page relayed it.
constexpr const char* kUpsellDeposit = "the upgrade's deposit";

LogItems UpsellLog(const ZerovaGetUpsellReqJSON& req) {
  return {{"CMD", req.Cmd}, {"Msisdn", req.Msisdn}, {"Amount", req.Amount}, {"Req-ID", req.Id}};
}

// The offer of larger products for the number. A client failure is answered with its error form
// and nothing is returned.
std::optional<ZerovaGetUpsellProdRespJSON> GetUpsellProducts(http::Context& c,
                                                             const ZerovaUpsellForm& form) {
  const ZerovaGetUpsellProdReqJSON command{"get-upsell-prod", form.Msisdn, form.DbRefNo};
  ZerovaGetUpsellProdRespJSON offer;
  if (!SendOperatorCommand(c, command, offer)) return std::nullopt;
  if (offer.Code == kOperatorSuccess) {
    std::map<std::string, std::string> deposits;
    for (const ZerovaUpsellProduct& product : offer.Prods)
      deposits[product.Prodcd] = product.DiffDeposit;
    QuotePrices(command.Id, kUpsellDeposit, deposits);
  }
  return offer;
}

std::optional<ZerovaUpsellForm> BindUpsellForm(http::Context& c) {
  ZerovaUpsellForm form;
  if (auto error = c.bind_form(form)) {
    c.text(*error, 500);
    return std::nullopt;
  }
  return form;
}

// No additional deposit: the operator upgrades without any sale.
void UpsellFree(http::Context& c, const ZerovaGetUpsellReqJSON& req) {
  ZerovaGetUpsellRespJSON answer;
  const MaybeError error = SendRequestZerovaAPI(encode(req).dump(), answer);
  LogSaleEntry("SendRequestZerovaAPI Free :", UpsellLog(req));
  if (error) return c.json(AppErrorToJSON(*error));
  answer.HasTxn = false;
  LogSaleEntry("ResponseZerovaAPI :", {{"Code", answer.Code}, {"Msg", answer.Msg}});
  c.json(answer);
}

// The deposit difference is what is charged; the confirmation names the service, not a VAT bill.
OperatorOrder<ZerovaGetUpsellRespJSON> UpsellOrder(const ZerovaGetUpsellReqJSON& req,
                                                   const char* endpoint) {
  OperatorOrder<ZerovaGetUpsellRespJSON> order;
  order.facts = {endpoint, kUpsellService, req.Id, req.DepositAmount, "", req.Msisdn};
  order.command = [&req](const HlvSaleResponseJSON& sale) {
    ZerovaGetUpsellReqJSON command = req;
    command.PaymentLines.push_back(sale);
    return encode(command);
  };
  order.commandLog = UpsellLog(req);
  order.complete = [&req](ZerovaGetUpsellRespJSON& answer, const HlvSaleResponseJSON& sale) {
    answer.HasTxn = true;
    CompleteReceipt(answer.Vatresponse,
                    {req.Msisdn, kUpsellService, req.Entrno, req.DepositAmount, ""}, sale.Response);
  };
  order.ddtd = [](const ZerovaGetUpsellRespJSON&) { return std::string(kUpsellService); };
  return order;
}

// Reads the upgrade request. Answers the page and returns nothing for a body that does not decode
// (the error form, U004), amounts that are not plain or not the product's deposit (the error
// form) and for a free upgrade, which is done here: only where no deposit was quoted.
std::optional<ZerovaGetUpsellReqJSON> ReadPaidUpsell(http::Context& c) {
  ZerovaGetUpsellReqJSON req;
  if (auto error = c.decode_json(req)) {
    c.json(AppErrorToJSON(NewAppError("json", "U004", *error)));
    return std::nullopt;
  }
  req.Cmd = kUpsellCommand;
  const auto amounts = ReadPageAmounts(
      c, req.Id, {{req.Amount}, {req.DepositAmount, kUpsellDeposit, req.NewProdid}});
  if (!amounts) return std::nullopt;
  if (amounts->front() < 1) {
    if (!QuoteAllows(req.Id, kUpsellDeposit, req.NewProdid, 0)) {
      RefuseAmount(c, "the operator quoted a deposit for the upgrade of reference \"" + req.Id +
                          "\"; it is not free");
      return std::nullopt;
    }
    UpsellFree(c, req);
    return std::nullopt;
  }
  return req;
}

}  // namespace

void zerovaUpSellView(http::Context& c) {
  c.render("zerova/upsell.html", Json::object());
}

void zerovaUpSellActionView(http::Context& c) {
  const auto form = BindUpsellForm(c);
  if (!form) return;
  const auto offer = GetUpsellProducts(c, *form);
  if (!offer) return;
  Json data = {{"msisdn", form->Msisdn},
               {"db_ref_no", form->DbRefNo},
               {"prodid", form->ProdID},
               {"prodname", form->ProdName},
               {"code", offer->Code}};
  if (offer->Code == kOperatorSuccess) {
    data["new_prodcd"] = offer->Prodcd;
    data["entrno"] = offer->Entrno;
    data["prods"] = encode(offer->Prods);
  } else {
    data["msg"] = offer->Msg;
  }
  c.render("zerova/upsell_action.html", data);
}

void zerovaUpSellTransactionView(http::Context& c) {
  ZerovaUpsellDetailForm form;
  if (auto error = c.bind_form(form)) {
    StdLog("error : %s", error->c_str());
    return c.text(*error, 500);
  }
  c.render("zerova/upsell-transaction.html", {{"prodid", form.ProdID},
                                              {"prodcd", form.ProdCd},
                                              {"db_ref_no", form.DbRefNo},
                                              {"prodname", form.ProdName},
                                              {"entrno", form.EntrNo},
                                              {"msisdn", form.Msisdn},
                                              {"diff_deposit", form.DiffDepositFee},
                                              {"glTour", Startup()->Tour}});
}

// No page asks for the offer this way; it answers the offer as the product page reads it.
void ajaxZerovaUpSellProdView(http::Context& c) {
  const auto form = BindUpsellForm(c);
  if (!form) return;
  if (const auto offer = GetUpsellProducts(c, *form)) c.json(*offer);
}

void ajaxZerovaUpSellView(http::Context& c) {
  if (const auto req = ReadPaidUpsell(c))
    ChargeByCard(c, {}, UpsellOrder(*req, "/zerova/ajax/additional/upsell"));
}

void ajaxPassUpSellView(http::Context& c) {
  if (const auto req = ReadPaidUpsell(c))
    ChargeByQr(c, req->Saleresp, UpsellOrder(*req, "/zerova/ajax/pass-upsell"),
               Confirmation::OnSuccess);
}

}  // namespace zk
