/*
 * Shows the data package pages, relays the operator's package list, and sells a package by card or
 * by QR. Both sale views read the request through ReadDataSale and turn it into an order with
 * DataOrder; they differ in the source of the sale and in the endpoint name. The order's callbacks
 * refer to the request, which therefore has to outlive the charge.
 */
#include "zerova/data_package_views.hpp"

#include <optional>
#include <string>

#include "log/log.hpp"
#include "sale/payment_order.hpp"
#include "zerova/data_package_records.hpp"
#include "zerova/operator_relay.hpp"
#include "zerova/unit_form.hpp"

namespace zk {
namespace {

// Starts with a space because it is appended straight to the company name.
constexpr const char* kDataService = " дата багц";

OperatorOrder<ZerovaDataRespJSON> DataOrder(const ZerovaSendDataPackageJSON& req,
                                            const char* endpoint) {
  OperatorOrder<ZerovaDataRespJSON> order;
  const std::string service = req.Company + kDataService;
  // The fifth value is the program name, which a package sale leaves empty.
  order.facts = {endpoint, service, req.Id, req.Amount, "", req.Msisdn};
  order.command = [&req](const HlvSaleResponseJSON& sale) {
    // Positional: the values must follow the member order of ZerovaDataReqJSON.
    return encode(ZerovaDataReqJSON{"data-package",
                                    req.Msisdn,
                                    req.ProductId,
                                    req.Amount,
                                    req.Vattype,
                                    req.Vatregno,
                                    req.Id,
                                    {sale}});
  };
  order.commandLog = {{"CMD", "data-package"},
                      {"Msisdn", req.Msisdn},
                      {"VatType", req.Vattype},
                      {"Amount", req.Amount},
                      {"Req-ID", req.Id}};
  // The service name is captured by value because it is a local that is gone when the callback
  // runs; the request belongs to the view and is captured by reference.
  order.complete = [&req, service](ZerovaDataRespJSON& answer, const HlvSaleResponseJSON& sale) {
    CompleteReceipt(answer.Vatresponse, {req.Msisdn, service, req.Entrno, answer.TotalAmount, ""},
                    sale.Response);
  };
  order.ddtd = [](const ZerovaDataRespJSON& answer) { return answer.Vatresponse.BillId; };
  return order;
}

// A body that does not decode is answered 400 with the decoder's text.
std::optional<ZerovaSendDataPackageJSON> ReadDataSale(http::Context& c) {
  ZerovaSendDataPackageJSON req;
  if (auto error = c.decode_json(req)) {
    c.text(*error, 400);
    // Tells the caller that the answer has already been written, so it must not write another.
    return std::nullopt;
  }
  return req;
}

}  // namespace

void zerovaDataPackageView(http::Context& c) {
  c.render("zerova/data_package.html", Json::object());
}

void zerovaDataPackageTransactionView(http::Context& c) {
  const auto form = BindUnitForm(c);
  if (!form) return;
  Json data = UnitTransactionData(*form);
  // These two are added to the data shared with the bill payment page.
  data["phone_id"] = form->PhoneId;
  data["product_id"] = form->ProductId;
  c.render("zerova/data_package_transaction.html", data);
}

void ajaxGetDataPackageView(http::Context& c) {
  StdLog("***ajaxGetDataPackageView");
  RelayOperatorLookup<ZerovaGetDataPackageReqJSON, ZerovaGetDataPackageRespJSON>(
      c, "get-data-package", IdRule::AsSent);
}

// There is no free package: every sale goes to the card.
void ajaxSendDataPackageView(http::Context& c) {
  // req lives until the end of this statement, so the references held by the order stay valid
  // throughout the charge.
  if (const auto req = ReadDataSale(c))
    ChargeByCard(c, {}, DataOrder(*req, "/zerova/ajax/send_data"));
}

void ajaxPassDataPackageView(http::Context& c) {
  // Unlike a bill paid by QR, which passes Confirmation::None, a package asks for confirmation on
  // success.
  if (const auto req = ReadDataSale(c))
    ChargeByQr(c, req->Saleresp, DataOrder(*req, "/zerova/ajax/pass-data-package"),
               Confirmation::OnSuccess);
}

}  // namespace zk
