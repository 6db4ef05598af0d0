// The order every paid transaction follows, written once for every charge endpoint:
//   0. a charge without a positive whole amount or without a reference is refused; a QR charge
//      is refused unless it presents a paid QR sale of this kiosk for its reference and amount,
//      which it then claims (once);
//   1. card path only: the sale is journalled, and refused when it cannot be or when its
//      reference already has a sale that may have taken money (a declined card may try again);
//      then the device service charges the card and its outcome is journalled (taken, declined,
//      or unknown when no answer could be read); only status true with response_code "000" goes
//      on, anything else is answered to the page and never reaches the operator;
//   2. the operator command goes out with the sale attached;
//   3. the service completes the receipt data of the operator's answer, whatever its code;
//   4. only on the operator's "000" is the sale confirmed to the device service (one QR variant
//      excepted, which that "000" settles); after an operator failure the sale stays unconfirmed
//      and no reversal is sent;
//   5. the answer goes to the page; after a taken sale that the operator did not complete it
//      carries the paid sale ("paid_sale").
// A service describes its operator command and its receipt in an OperatorOrder; the steps, their
// log entries and the journal are the same for all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"
#include "http/context.hpp"
#include "peers/exchange.hpp"
#include "sale/sale_journal.hpp"

namespace zk {

// Items of a diagnostic log entry, in order.
using LogItems = std::vector<std::pair<std::string, std::string>>;
// One info-level entry: the heading, then one "\tname: value" line per item.
void LogSaleEntry(const std::string& heading, const LogItems& items);

// A failed device exchange as the journal keeps it: the failure's code, and its message and cause
// as the device's text.
SaleRecord FailedExchange(const AppError& error);

// What every step needs to know of one charge.
struct ChargeFacts {
  std::string endpoint;   // the charge endpoint, for the journal
  std::string service;    // what is sold, for the journal
  std::string reference;  // db_ref_no; the operator's "id"
  std::string amount;     // as the page sent it
  std::string prgName;    // passed to the confirmation when not empty
  std::string number;     // the customer's number, for the journal
};

// Whether the card sale names its program (prg_name) when it has none.
enum class ProgramName { WhenGiven, Always };

// The card sale's own parameters besides amount and reference.
struct CardSaleParams {
  std::string prgName;        // the device's payment profile
  bool vatpsBillType = true;  // vatps_bill_type "1"; SIM restore sends none
  ProgramName programName = ProgramName::WhenGiven;
};

// How one service tells the operator about a sale. Answer is the operator's answer record (with
// Code and Msg).
template <class Answer>
struct OperatorOrder {
  ChargeFacts facts;
  // The operator command with the sale attached ("payment_lines" or "saleresp").
  std::function<Json(const HlvSaleResponseJSON& sale)> command;
  // The items of the "SendRequestZerovaAPI :" entry.
  LogItems commandLog;
  // Completes the receipt data of the answer.
  std::function<void(Answer& answer, const HlvSaleResponseJSON& sale)> complete;
  // The confirmation's ddtd: the answer's VAT bill, or a fixed text.
  std::function<std::string(const Answer& answer)> ddtd;
};

// The members of a VAT receipt that the kiosk fills in, whatever the operator sent in them.
struct ReceiptMembers {
  std::string phoneNo;
  std::string serviceName;
  std::string entrno;
  std::string totalAmount;
  std::string lumivoTv;
};
// Completes the operator's receipt data for the page: the members above, the kiosk's name, and
// the sale as its bank transaction (card number masked, no holder name).
void CompleteReceipt(VatResponseJSON& vat, const ReceiptMembers& members,
                     const HlvResponseJSON& sale);

// Counts a sale that took no payment (a total of 0) as settled on the operator's "000", else as
// refused by the operator.
void CountFreeSale(std::string_view service, std::string_view operatorCode);

// Whether the QR path confirms the sale after the operator's "000".
enum class Confirmation { OnSuccess, None };

namespace detail {

// The operator's code of a completed sale.
inline constexpr const char* kOperatorCompleted = "000";

// Refuses a charge without a positive whole amount or a reference: answers the page with the
// error form and returns false.
bool AcceptCharge(http::Context& c, const ChargeFacts& facts);

// A sale the device service approved, with its journal entry.
struct TakenSale {
  HlvSaleResponseJSON sale;
  std::int64_t entry = kNoJournalEntry;
};

// Charges the card. Returns the approved sale, or answers the page (the error form, or the sale
// answer itself, card masked, when it is not approved) and returns nothing.
std::optional<TakenSale> TakeCardSale(http::Context& c, const ChargeFacts& facts,
                                      const CardSaleParams& params);

// Claims the paid QR sale that `paid` presents. Returns its journal entry, or answers the page
// with the error form and returns nothing.
std::optional<std::int64_t> ClaimQrSale(http::Context& c, const ChargeFacts& facts,
                                        const HlvSaleResponseJSON& paid);

// One taken sale on its way through the operator step; journals and logs each step.
class SaleRun {
 public:
  SaleRun(const ChargeFacts& facts, PaymentMeans means, const HlvSaleResponseJSON& sale,
          std::int64_t entry);
  // Sends the command and decodes the answer; a failure is journalled and returned.
  MaybeError Send(const Json& command, const LogItems& commandLog, DecodeInto answer) const;
  // Journals and logs the operator's answer, and confirms the sale on "000" when asked to.
  void Answered(const std::string& code, const std::string& msg, const std::string& ddtd,
                Confirmation confirmation) const;

 private:
  const ChargeFacts& facts_;
  PaymentMeans means_;
  const HlvSaleResponseJSON& sale_;
  std::int64_t entry_;
};

// The sale the customer paid for, as the page tells it when the sale did not complete.
PaidSaleJSON PaidSale(const ChargeFacts& facts);

// The answer to a page whose sale was taken but not completed by the operator: the answer itself
// with the paid sale, so that the page tells the customer that the money was taken.
template <class Answer>
Json TakenNotCompleted(const Answer& answer, const ChargeFacts& facts) {
  Json marked = encode(answer);
  marked["paid_sale"] = encode(PaidSale(facts));
  return marked;
}

template <class Answer>
void TellOperator(http::Context& c, PaymentMeans means, const HlvSaleResponseJSON& sale,
                  std::int64_t entry, const OperatorOrder<Answer>& order,
                  Confirmation confirmation) {
  const SaleRun run(order.facts, means, sale, entry);
  Answer answer;
  if (auto error = run.Send(order.command(sale), order.commandLog, answer))
    return c.json(TakenNotCompleted(AppErrorToJSON(*error), order.facts));
  order.complete(answer, sale);
  run.Answered(answer.Code, answer.Msg, order.ddtd(answer), confirmation);
  if (answer.Code == kOperatorCompleted) return c.json(answer);
  c.json(TakenNotCompleted(answer, order.facts));
}

}  // namespace detail

// The card path: the device service charges the card, then the operator is told. The page gets
// the operator's completed answer, the declined sale, or the error form.
template <class Answer>
void ChargeByCard(http::Context& c, const CardSaleParams& params,
                  const OperatorOrder<Answer>& order,
                  Confirmation confirmation = Confirmation::OnSuccess) {
  if (!detail::AcceptCharge(c, order.facts)) return;
  if (auto taken = detail::TakeCardSale(c, order.facts, params))
    detail::TellOperator(c, PaymentMeans::Card, taken->sale, taken->entry, order, confirmation);
}

// The QR path: the payment app has paid already; `paid` is the device's inquiry answer as the
// page passed it, taken only when the kiosk itself received it as paid (see qr_payments.hpp).
template <class Answer>
void ChargeByQr(http::Context& c, const HlvSaleResponseJSON& paid,
                const OperatorOrder<Answer>& order, Confirmation confirmation) {
  if (!detail::AcceptCharge(c, order.facts)) return;
  if (auto entry = detail::ClaimQrSale(c, order.facts, paid))
    detail::TellOperator(c, PaymentMeans::QR, paid, *entry, order, confirmation);
}

}  // namespace zk
