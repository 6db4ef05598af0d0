/*
 * Serves the top-up pages, the card and dealer lookups and the charges for numbers and dealer
 * accounts. The lookups are relayed to the operator. Each charge endpoint decodes its request,
 * builds an OperatorOrder from it and hands that to ChargeByCard or ChargeByQr, so one order
 * builder serves both ways of paying. The order's callbacks make the operator's command from the
 * sale and finish the answer; those that refer to the request need it to stay alive until the
 * charge is done.
 */
#include "zerova/topup_views.hpp"

#include <string>

#include "core/card_number.hpp"
#include "sale/payment_order.hpp"
#include "zerova/operator_relay.hpp"
#include "zerova/topup_records.hpp"
#include "zerova/unit_form.hpp"

namespace zk {
namespace {

// Matched against the form's action. DealerOrder spells out its operator command separately, so
// changing this text does not change what is sent.
constexpr const char* kDealerAction = "dealer-charge";
// Dealer accounts are loaded for private persons only and have no VAT receipt of their own.
constexpr const char* kDealerVatType = "P";
constexpr const char* kDealerDdtd = "Zerova Dealer charge";
constexpr const char* kDealerService = "Zerova МД цэнэглэлт";

// Two companies have a written-out name; any other value is used as it stands, so "abc" gives "abc
// нэгж".
std::string UnitServiceName(const std::string& company) {
  if (company == "dalbo_internet") return "Далбо Интернэт нэгж";
  if (company == "kv90") return "KV90 нэгж";
  return company + " нэгж";
}

// Shared by both order builders. The VAT type is logged, the VAT register number is not.
LogItems CommandLog(const char* cmd, const std::string& msisdn, const std::string& vattype,
                    const std::string& amount, const std::string& id) {
  return {
      {"CMD", cmd}, {"Msisdn", msisdn}, {"VatType", vattype}, {"Amount", amount}, {"Req-ID", id}};
}

OperatorOrder<ZerovaChargeRespJSON> TopUpOrder(const ZerovaSendChargeJSON& req, std::string service,
                                               const char* endpoint) {
  OperatorOrder<ZerovaChargeRespJSON> order;
  // The service name is moved into the facts, so the parameter must not be read after this line.
  order.facts = {endpoint, std::move(service), req.Id, req.Amount, req.PrgName, req.Msisdn};
  order.command = [&req](const HlvSaleResponseJSON& sale) {
    // The braces around sale make a list of one payment line.
    return encode(ZerovaChargeReqJSON{
        "charge", req.Msisdn, req.Amount, req.Vattype, req.Vatregno, req.Id, {sale}});
  };
  order.commandLog = CommandLog("charge", req.Msisdn, req.Vattype, req.Amount, req.Id);
  // Takes the name from the facts, since the parameter has been moved from, and captures it by
  // value, since a reference into this local order could dangle once it is returned.
  order.complete = [&req, service = order.facts.service](ZerovaChargeRespJSON& answer,
                                                         const HlvSaleResponseJSON& sale) {
    CompleteReceipt(answer.Vatresponse, {req.Msisdn, service, req.Entrno, answer.TotalAmount, ""},
                    sale.Response);
  };
  order.ddtd = [](const ZerovaChargeRespJSON& answer) { return answer.Vatresponse.BillId; };
  return order;
}

OperatorOrder<ZerovaDealerChargeRespJSON> DealerOrder(const ZerovaSendDealerChargeJSON& req,
                                                      const char* endpoint) {
  OperatorOrder<ZerovaDealerChargeRespJSON> order;
  order.facts = {endpoint, kDealerService, req.Id, req.Amount, "", req.Msisdn};
  order.command = [&req](const HlvSaleResponseJSON& sale) {
    return encode(ZerovaDealerChargeReqJSON{
        "dealer-charge", req.Msisdn, req.Amount, kDealerVatType, req.Id, {sale}});
  };
  order.commandLog = CommandLog("dealer-charge", req.Msisdn, kDealerVatType, req.Amount, req.Id);
  order.complete = [](ZerovaDealerChargeRespJSON& answer, const HlvSaleResponseJSON& sale) {
    // The bank's response goes back to the page with the answer, so it passes through MaskCard
    // first. There is no VAT receipt to complete here.
    answer.BankTransactions.push_back(MaskCard(sale.Response));
  };
  // The same text for every dealer top-up, so it cannot tell one from another; an ordinary top-up
  // gives its bill id.
  order.ddtd = [](const ZerovaDealerChargeRespJSON&) { return std::string(kDealerDdtd); };
  return order;
}

}  // namespace

void zerovaUnitView(http::Context& c) {
  c.render("zerova/unit.html", Json::object());
}

void zerovaUnitTransactionView(http::Context& c) {
  // On an empty result BindUnitForm has already answered the page, so nothing more may be written.
  auto form = BindUnitForm(c);
  if (!form) return;
  c.render(form->Action == kDealerAction ? "zerova/unit_dealer_transaction.html"
                                         : "zerova/unit_transaction.html",
           UnitTransactionData(*form));
}

void ajaxCardView(http::Context& c) {
  RelayOperatorLookup<ZerovaCardReqJSON, ZerovaCardRespJSON>(c, "card", IdRule::AlwaysNew);
}

void ajaxDealerCheckView(http::Context& c) {
  RelayOperatorLookup<ZerovaDealerCheckReqJSON, ZerovaDealerCheckRespJSON>(c, "dealer-check",
                                                                           IdRule::AsSent);
}

void ajaxChargeView(http::Context& c) {
  ZerovaSendChargeJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  ChargeByCard(c, {req.PrgName},
               TopUpOrder(req, UnitServiceName(req.Company), "/zerova/ajax/charge"));
}

void ajaxTestChargeView(http::Context& c) {
  ZerovaSendChargeJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  // Differs from ajaxChargeView in two things: the service name is taken as the page sent it, and
  // the facts carry the tourist endpoint.
  ChargeByCard(c, {req.PrgName}, TopUpOrder(req, req.ServiceName, "/zerova/ajax/tour_charge"));
}

void ajaxSendChargeView(http::Context& c) {
  ZerovaSendChargeJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  // The QR sale is already paid when this is called, so it comes in with the request instead of
  // being made here.
  ChargeByQr(c, req.Saleresp,
             TopUpOrder(req, UnitServiceName(req.Company), "/zerova/ajax/pass-charge"),
             Confirmation::OnSuccess);
}

void ajaxDealerChargeView(http::Context& c) {
  ZerovaSendDealerChargeJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  // The dealer request has no prg_name, so the card options keep their defaults.
  ChargeByCard(c, {}, DealerOrder(req, "/zerova/ajax/dealer-charge"));
}

void ajaxPassDealerChargeView(http::Context& c) {
  ZerovaSendDealerChargeJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  ChargeByQr(c, req.Saleresp, DealerOrder(req, "/zerova/ajax/pass-dealer-charge"),
             Confirmation::OnSuccess);
}

}  // namespace zk
