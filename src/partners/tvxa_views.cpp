/*
 * Serves the pages and AJAX calls for three paid services on a satellite account. The three card
 * and three QR handlers differ only in a TivexaSale row and an endpoint text: PayByCard or PayByQr
 * decodes the request, TivexaOrder combines it with the row, and ChargeByCard or ChargeByQr runs
 * the resulting order. The order's callbacks build the operator command from the sale taken,
 * complete the receipt from the operator's answer and pick out its bill number. The lookup
 * handlers pass one command to the operator and return the answer under the command's own Id.
 */
#include "partners/tvxa_views.hpp"

#include <algorithm>
#include <string>

#include "core/db_ref.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"
#include "partners/page_form.hpp"
#include "partners/tvxa_records.hpp"
#include "sale/payment_order.hpp"
#include "zerova/operator_relay.hpp"

namespace zk {
namespace {

// One of the three paid services: its operator command and its receipt.
struct TivexaSale {
  // Used for the CMD entry of the log only. The command builder writes the name sent to the
  // operator itself, so a renamed command has to change in both places.
  const char* cmd;
  const char* serviceName;  // on the receipt
  const char* answerLog;    // heading of the completed answer's log line
  // A plain function pointer rather than std::function, which lets the rows below be constexpr.
  Json (*command)(const TivexaSendUpsellJSON& req, const HlvSaleResponseJSON& sale);
};

// The record is filled by position: the values must keep the field order of TivexaChargeReqJSON,
// with the sale last in braces of its own.
Json ChargeCommand(const TivexaSendUpsellJSON& req, const HlvSaleResponseJSON& sale) {
  return encode(TivexaChargeReqJSON{
      "tivexa-charge", req.Cardno, req.Amount, req.Vattype, req.Vatregno, req.Id, {sale}});
}

// Beyond the top-up's values this one sends MainPkid before the amount and Month after it.
Json UpsellCommand(const TivexaSendUpsellJSON& req, const HlvSaleResponseJSON& sale) {
  return encode(TivexaUpsellReqJSON{"tivexa-package",
                                    req.Cardno,
                                    req.MainPkid,
                                    req.Amount,
                                    req.Month,
                                    req.Vattype,
                                    req.Vatregno,
                                    req.Id,
                                    {sale}});
}

// Takes Month like the package command, but no MainPkid.
Json LeasingCommand(const TivexaSendUpsellJSON& req, const HlvSaleResponseJSON& sale) {
  return encode(TivexaLeasingReqJSON{"tivexa-leasing",
                                     req.Cardno,
                                     req.Amount,
                                     req.Month,
                                     req.Vattype,
                                     req.Vatregno,
                                     req.Id,
                                     {sale}});
}

// The rows have static lifetime, so the order's callbacks can hold a reference to one without
// copying it.
constexpr TivexaSale kAccountTopUp{"tivexa-charge", "ТИВЕКСА данс цэнэглэх", "chResp",
                                   ChargeCommand};
constexpr TivexaSale kPackage{"tivexa-package", "ТИВЕКСА багц сунгах", "upResp", UpsellCommand};
constexpr TivexaSale kLeasing{"tivexa-leasing", "ТИВЕКСА лизингийн төлбөр", "lResp",
                              LeasingCommand};

// The receipt carries the admin number as the phone and the smart card as the contract.
OperatorOrder<TivexaChargeRespJSON> TivexaOrder(const TivexaSendUpsellJSON& req,
                                                const TivexaSale& sale, const char* endpoint) {
  // The command and complete callbacks capture req by reference, and req is a local of PayByCard
  // or PayByQr. The order therefore has to be finished with before that function returns; keeping
  // it longer would leave the callbacks with a dangling request.
  OperatorOrder<TivexaChargeRespJSON> order;
  // req.Id also goes into the operator command and the log as Req-ID, so one id links all three.
  order.facts = {endpoint, sale.serviceName, req.Id, req.Amount, req.PrgName, req.Cardno};
  order.command = [&req, &sale](const HlvSaleResponseJSON& taken) {
    return sale.command(req, taken);
  };
  order.commandLog = {{"CMD", sale.cmd},
                      {"CardNo", req.Cardno},
                      {"VatType", req.Vattype},
                      {"Amount", req.Amount},
                      {"Req-ID", req.Id}};
  // The answer comes in non-const because its Vatresponse is completed in place; logging it
  // afterwards makes the line show the finished answer.
  order.complete = [&req, &sale](TivexaChargeRespJSON& answer, const HlvSaleResponseJSON& taken) {
    // The receipt's amount is the TotalAmount the operator answered, while the order's facts carry
    // the requested req.Amount.
    CompleteReceipt(answer.Vatresponse,
                    {req.PhoneNo, sale.serviceName, req.Cardno, answer.TotalAmount, ""},
                    taken.Response);
    StdLog("%s: %s", sale.answerLog, encode(answer).dump().c_str());
  };
  // The operator's VAT bill number, known only once its answer has arrived.
  order.ddtd = [](const TivexaChargeRespJSON& answer) { return answer.Vatresponse.BillId; };
  return order;
}

// The device profile of the satellite service is chosen by the program name, so the card sale
// always names one, also an empty one.
void PayByCard(http::Context& c, const char* handler, const TivexaSale& sale,
               const char* endpoint) {
  StdLog("***%s", handler);
  TivexaSendUpsellJSON req;
  // A body that does not decode is answered with 400 and the decoder's text before an order
  // exists, so nothing is charged for it.
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  ChargeByCard(c, {req.PrgName, true, ProgramName::Always}, TivexaOrder(req, sale, endpoint));
}

// Nothing is charged here: the QR payment was made earlier and its sale arrives inside the request
// as Saleresp, which takes the place of the card sale's result.
void PayByQr(http::Context& c, const TivexaSale& sale, const char* endpoint) {
  TivexaSendUpsellJSON req;
  if (auto error = c.decode_json(req)) return c.text(*error, 400);
  ChargeByQr(c, req.Saleresp, TivexaOrder(req, sale, endpoint), Confirmation::OnSuccess);
}

// The keys are the names the template sees; both the package and the leasing choice page are
// rendered from this one set.
Json ChoiceData(const TivexaUpsellForm& form) {
  return {{"cardno", form.CardNo},
          {"phone_no", form.PhoneNo},
          {"customer", form.CustomerName},
          {"db_ref_no", form.DbRefNo}};
}

// The transaction pages also need the selected package, amount and month. glTour is read from the
// settings on each call, not taken from the form.
Json TransactionData(const TivexaUpsellForm& form) {
  return {{"cardno", form.CardNo},         {"phone_no", form.PhoneNo},
          {"main_pkid", form.MainPkgID},   {"amount", form.Amount},
          {"month", form.Month},           {"db_ref_no", form.DbRefNo},
          {"customer", form.CustomerName}, {"glTour", Startup()->Tour}};
}

// Without a bound form nothing is rendered here, so replying to a bad form is left to
// BindPageForm.
void RenderChoice(http::Context& c, const char* handler, const char* page) {
  StdLog("***%s", handler);
  if (auto form = BindPageForm<TivexaUpsellForm>(c)) c.render(page, ChoiceData(*form));
}

void RenderTransaction(http::Context& c, const char* handler, const char* page) {
  StdLog("***%s", handler);
  if (auto form = BindPageForm<TivexaUpsellForm>(c)) c.render(page, TransactionData(*form));
}

// Each package's prices come from a call of their own; a package whose call fails keeps the list
// it came with, any answer replaces it.
void PricePackages(std::vector<TivexaProductJSON>& packages) {
  // Works on the elements in place and one after another, so the order stays and the page waits
  // for the sum of the calls: five packages mean five more operator requests after the list
  // itself.
  for (TivexaProductJSON& package : packages) {
    StdLog("*-* prod: %s", encode(package).dump().c_str());
    // Each price request gets a reference number of its own.
    const PackagePriceReqJSON request{"tivexa-get-package-prices", NewDbRefNo(), package.ProductId};
    PackagePriceRespJSON prices;
    // An empty error means success, hence the negation. An answer with no prices also counts and
    // empties the list.
    if (!SendRequestZerovaAPI(encode(request).dump(), prices))
      package.Pricelist = std::move(prices.Pricelist);
  }
}

}  // namespace

void tvxaHomeView(http::Context& c) {
  c.render("tvxa/tvxa_home.html", Json::object());
}

void tvxaChargeView(http::Context& c) {
  c.render("tvxa/charge.html", Json::object());
}

// Binds TivexaChargeForm instead of the form RenderTransaction uses, and hands the template no
// main_pkid or month.
void tvxaChargeTransactionView(http::Context& c) {
  StdLog("***tvxaChargeTransactionView");
  auto form = BindPageForm<TivexaChargeForm>(c);
  if (!form) return;
  c.render("tvxa/charge_transaction.html", {{"cardno", form->CardNo},
                                            {"phone_no", form->PhoneNo},
                                            {"amount", form->Amount},
                                            {"db_ref_no", form->DbRefNo},
                                            {"customer", form->CustomerName},
                                            {"glTour", Startup()->Tour}});
}

void tvxaUpsellView(http::Context& c) {
  c.render("tvxa/upsell.html", Json::object());
}

void tvxaUpsellChoseView(http::Context& c) {
  RenderChoice(c, "tvxaUpsellChoseView", "tvxa/upsell_chose.html");
}

void tvxaUpsellTransactionView(http::Context& c) {
  RenderTransaction(c, "tvxaUpsellTransactionView", "tvxa/upsell_transaction.html");
}

void tvxaLeasingView(http::Context& c) {
  c.render("tvxa/leasing.html", Json::object());
}

void tvxaLeasingChoseView(http::Context& c) {
  RenderChoice(c, "tvxaLeasingChoseView", "tvxa/leasing_chose.html");
}

void tvxaLeasingTransactionView(http::Context& c) {
  RenderTransaction(c, "tvxaLeasingTransactionView", "tvxa/leasing_transaction.html");
}

void ajaxtivexaCheckView(http::Context& c) {
  StdLog("***ajaxtivexaCheckView");
  TivexaCheckReqJSON command;
  TivexaCheckRespJSON answer;
  // The command is sent only if it was read: || stops at the first failure, and the handler then
  // adds no JSON of its own.
  if (!ReadOperatorCommand(c, command, "tivexa-check", IdRule::DefaultToNow) ||
      !SendOperatorCommand(c, command, answer))
    return;
  // Set after the exchange, which fills the answer, so the page gets back the id the command went
  // out with, including one that was defaulted.
  answer.Id = command.Id;
  c.json(answer);
}

void ajaxtivexaMainPackagesView(http::Context& c) {
  StdLog("***ajaxtivexaMainPackagesView");
  MainPackagesReqJSON command;
  MainPackagesRespJSON answer;
  if (!ReadOperatorCommand(c, command, "tivexa-get-mainpackage", IdRule::DefaultToNow) ||
      !SendOperatorCommand(c, command, answer))
    return;
  answer.Id = command.Id;
  // Stable, so packages with the same OrderByNo keep the operator's order: 2, 1, 2 becomes 1, then
  // the first 2, then the second.
  std::stable_sort(answer.Productlist.begin(), answer.Productlist.end(),
                   [](const TivexaProductJSON& a, const TivexaProductJSON& b) {
                     return a.OrderByNo < b.OrderByNo;
                   });
  // A failed price call does not fail the request; the package list is still returned.
  PricePackages(answer.Productlist);
  c.json(answer);
}

void ajaxTivexaChargeView(http::Context& c) {
  PayByCard(c, "ajaxTivexaChargeView", kAccountTopUp, "/tvxa/ajax/charge");
}

void ajaxTivexaUpsellView(http::Context& c) {
  PayByCard(c, "ajaxTivexaUpsellView", kPackage, "/tvxa/ajax/upsell");
}

void ajaxTivexaLeasingView(http::Context& c) {
  PayByCard(c, "ajaxTivexaLeasingView", kLeasing, "/tvxa/ajax/leasing");
}

// Shares its row with the card handler, so command and receipt name are the same for both ways of
// paying; the endpoint text tells them apart.
void ajaxPassTivexaChargeView(http::Context& c) {
  PayByQr(c, kAccountTopUp, "/tvxa/ajax/pass-charge");
}

void ajaxPassTivexaUpsellView(http::Context& c) {
  PayByQr(c, kPackage, "/tvxa/ajax/pass-upsell");
}

void ajaxPassTivexaLeasingView(http::Context& c) {
  PayByQr(c, kLeasing, "/tvxa/ajax/pass-leasing");
}

}  // namespace zk
