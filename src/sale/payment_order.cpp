/*
 * Takes the money for a charge, tells the operator and confirms the sale, journalling and counting
 * the outcomes on the way. The charge templates in the header call AcceptCharge first, then
 * TakeCardSale or ClaimQrSale, and pass the journal entry to a SaleRun, whose Send has to succeed
 * before Answered runs. The entry ties the steps together: a later journal update expects the
 * state an earlier one left, so they cannot be reordered. When TakeCardSale or ClaimQrSale returns
 * nothing, the page already has its answer and the charge ends.
 */
#include "sale/payment_order.hpp"

#include "core/amount.hpp"
#include "core/card_number.hpp"
#include "core/control_chars.hpp"
#include "core/globals.hpp"
#include "core/metrics.hpp"
#include "log/log.hpp"
#include "peers/backend_client.hpp"
#include "peers/device_client.hpp"
#include "peers/device_commands.hpp"
#include "peers/operator_client.hpp"
#include "sale/qr_payments.hpp"

namespace zk {
namespace {

constexpr const char* kApproved = "000";

// Both parts must hold: status true with code "051" is not approved, and neither is status false
// with "000".
bool IsApproved(const HlvSaleResponseJSON& sale) {
  return sale.Status && sale.Response.ResponseCode == kApproved;
}

const char* BoolText(bool value) {
  return value ? "true" : "false";
}

// The charge as the journal knows it before the device has answered.
SaleRecord JournalIntent(const ChargeFacts& facts, PaymentMeans means) {
  SaleRecord record;
  record.reference = facts.reference;
  record.service = facts.service;
  record.endpoint = facts.endpoint;
  record.amount = ParseAmount(facts.amount);
  record.paymentMeans = means;
  record.number = facts.number;
  return record;
}

// Built on the intent so that the reference stays filled in. JournalSaleOutcome writes only the
// reference and the device's fields, and masks the card number before storing it.
SaleRecord JournalRecord(const ChargeFacts& facts, const HlvResponseJSON& sale) {
  SaleRecord record = JournalIntent(facts, PaymentMeans::Card);
  record.saleCode = sale.ResponseCode;
  record.saleMessage = sale.ResponseMsg;
  record.rrn = sale.Rrn;
  record.traceNo = sale.TraceNo;
  record.maskedPan = sale.Pan;
  return record;
}

std::string FailureText(const AppError& error) {
  std::string text = error.Code + " " + error.Message;
  if (!error.Error.empty()) text += ": " + error.Error;
  return text;
}

void Count(const ChargeFacts& facts, PaymentMeans means, metrics::SaleOutcome outcome) {
  metrics::CountSale(facts.service, PaymentMeansName(means), outcome);
}

bool Refuse(http::Context& c, const AppError& error) {
  LOGError("Charge refused: %s", error.Error.c_str());
  c.json(AppErrorToJSON(error));
  return false;
}

// Journals a card sale before the device is asked: a card is never charged unrecorded, nor twice
// for one reference. Returns its entry, or answers the page with the error form and returns
// nothing.
std::optional<std::int64_t> RecordCardIntent(http::Context& c, const ChargeFacts& facts) {
  const CardIntent intent = JournalCardSaleRequested(JournalIntent(facts, PaymentMeans::Card));
  switch (intent.outcome) {
    case CardIntent::Recorded:
      return intent.entry;
    case CardIntent::ReferenceTaken:
      Refuse(c, NewAppError("runtime", "U009",
                            "reference \"" + facts.reference +
                                "\" already has a sale that may have taken money (journal "
                                "entry " +
                                std::to_string(intent.entry) + ")"));
      return std::nullopt;
    case CardIntent::NotWritable:
      Refuse(c, NewAppError("runtime", "U009",
                            "the sale journal cannot be written, so no card is charged for "
                            "reference \"" +
                                facts.reference + "\""));
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The reference is left empty, which makes JournalSaleOutcome keep the one the entry already has.
SaleRecord FailedExchange(const AppError& error) {
  SaleRecord record;
  record.saleCode = error.Code;
  record.saleMessage = FailureText(error);
  return record;
}

void LogSaleEntry(const std::string& heading, const LogItems& items) {
  std::string entry = heading;
  // A value cannot add items or lines of its own.
  for (const auto& [name, value] : items) entry += "\n\t" + name + ": " + EscapeControlChars(value);
  // The entry is passed as an argument, not as the format, so a percent sign in a value is printed
  // as it is.
  LOGInfo("%s", entry.c_str());
}

void CountFreeSale(std::string_view service, std::string_view operatorCode) {
  metrics::CountSale(service, "free",
                     operatorCode == detail::kOperatorCompleted
                         ? metrics::SaleOutcome::Settled
                         : metrics::SaleOutcome::OperatorRefused);
}

void CompleteReceipt(VatResponseJSON& vat, const ReceiptMembers& members,
                     const HlvResponseJSON& sale) {
  vat.PhoneNo = members.phoneNo;
  vat.ServiceName = members.serviceName;
  vat.Entrno = members.entrno;
  vat.TotalAmount = members.totalAmount;
  vat.LumivoTv = members.lumivoTv;
  vat.KioskName = Startup()->KioskName;
  // Appended rather than assigned: bank transactions already in the operator's answer stay in
  // front of this one.
  vat.BankTransactions.push_back(MaskCard(sale));
}

namespace detail {

PaidSaleJSON PaidSale(const ChargeFacts& facts) {
  return {facts.reference, std::to_string(ParseAmount(facts.amount)), Startup()->KioskID};
}

bool AcceptCharge(http::Context& c, const ChargeFacts& facts) {
  // Text that ReadAmount cannot read counts as 0, so "12a" is refused just as "0" is.
  if (ReadAmount(facts.amount).value_or(0) > 0 && !facts.reference.empty()) return true;
  return Refuse(c, NewAppError("json", "U001",
                               "a charge needs a positive whole amount and a reference, got "
                               "amount \"" +
                                   facts.amount + "\" reference \"" + facts.reference + "\""));
}

std::optional<std::int64_t> ClaimQrSale(http::Context& c, const ChargeFacts& facts,
                                        const HlvSaleResponseJSON& paid) {
  // The claim matches reference, amount and the proof made from `paid`. A journal that cannot be
  // written also yields kNoJournalEntry, so the charge is then refused and the operator is not
  // told.
  const std::int64_t entry = zk::ClaimQrSale(JournalIntent(facts, PaymentMeans::QR), paid);
  if (entry != kNoJournalEntry) {
    Count(facts, PaymentMeans::QR, metrics::SaleOutcome::Approved);
    return entry;
  }
  Refuse(c, NewAppError("runtime", "U009",
                        "no paid QR sale of this kiosk awaits a charge of reference \"" +
                            facts.reference + "\" amount \"" + facts.amount + "\""));
  return std::nullopt;
}

std::optional<TakenSale> TakeCardSale(http::Context& c, const ChargeFacts& facts,
                                      const CardSaleParams& params) {
  const std::string command = DeviceCommands().sale;
  std::optional<std::string> prg_name;
  // With WhenGiven an empty name leaves prg_name unset; with Always it is set even when empty, so
  // the two cases stay distinct in the command.
  if (!params.prgName.empty() || params.programName == ProgramName::Always)
    prg_name = params.prgName;
  const Json sale_params = encode(CardSaleCommandParams{facts.amount, facts.reference,
                                                        params.vatpsBillType ? "1" : "", prg_name});
  const auto entry = RecordCardIntent(c, facts);
  if (!entry) return std::nullopt;
  LogSaleEntry("SendRequestHLV :",
               {{"ServiceName", command}, {"Amount", facts.amount}, {"DbRefNo", facts.reference}});

  TakenSale taken{{}, *entry};
  HlvSaleResponseJSON& sale = taken.sale;
  // The unknown state keeps the reference taken: JournalCardSaleRequested passes over only
  // declined and qr_created entries, so a second charge under this reference is refused, whereas
  // after a decline it is accepted.
  if (auto error = SendDoSaleTransaction(command, sale_params, sale)) {
    // The device may have charged the card all the same (a time-out, an answer that cannot be
    // read): the outcome is unknown until reconciled.
    JournalSaleOutcome(taken.entry, JournalState::SaleUnknown, FailedExchange(*error));
    Count(facts, PaymentMeans::Card, metrics::SaleOutcome::Unknown);
    c.json(AppErrorToJSON(*error));
    return std::nullopt;
  }
  LogItems outcome = {{"ResponseStatus", BoolText(sale.Status)},
                      {"ResponseCode", sale.Response.ResponseCode}};
  if (!IsApproved(sale)) {
    JournalSaleOutcome(taken.entry, JournalState::SaleDeclined,
                       JournalRecord(facts, sale.Response));
    Count(facts, PaymentMeans::Card, metrics::SaleOutcome::Declined);
    LogSaleEntry("ResponseHLV :", outcome);
    c.json(MaskCard(sale));
    return std::nullopt;
  }
  // The operator step depends on this state, since JournalOperatorOutcome changes an entry only
  // while it is sale_recorded. If this write fails, the failure is logged and the sale goes on,
  // because the card is already charged.
  JournalSaleOutcome(taken.entry, JournalState::SaleRecorded, JournalRecord(facts, sale.Response));
  Count(facts, PaymentMeans::Card, metrics::SaleOutcome::Approved);
  outcome.emplace_back("RRN", sale.Response.Rrn);
  outcome.emplace_back("Date", sale.Response.Date);
  LogSaleEntry("ResponseHLV :", outcome);
  return taken;
}

// Keeps references to the facts and the sale, so both must outlive the run; TellOperator holds it
// as a local while its caller owns them.
SaleRun::SaleRun(const ChargeFacts& facts, PaymentMeans means, const HlvSaleResponseJSON& sale,
                 std::int64_t entry)
    : facts_(facts), means_(means), sale_(sale), entry_(entry) {}

MaybeError SaleRun::Send(const Json& command, const LogItems& commandLog, DecodeInto answer) const {
  LogSaleEntry("SendRequestZerovaAPI :", commandLog);
  MaybeError error = SendRequestZerovaAPI(command.dump(), answer);
  if (error) {
    // The failure's code is stored as the operator's code, so the entry becomes operator_answered
    // and stays among the unsettled sales.
    JournalOperatorOutcome(entry_, error->Code, FailureText(*error));
    Count(facts_, means_, metrics::SaleOutcome::OperatorRefused);
  }
  return error;
}

void SaleRun::Answered(const std::string& code, const std::string& msg, const std::string& ddtd,
                       Confirmation confirmation) const {
  const bool success = code == kOperatorCompleted;
  // Must precede both branches below: settling and confirming update only an entry that is
  // operator_answered with code "000". The detail kept is the ddtd on success and the operator's
  // message otherwise.
  JournalOperatorOutcome(entry_, code, success ? ddtd : msg);
  LogSaleEntry("ResponseZerovaAPI :", {{"Code", code}, {"Msg", msg}});
  if (!success) return Count(facts_, means_, metrics::SaleOutcome::OperatorRefused);
  if (confirmation == Confirmation::None) {
    JournalSettledWithoutConfirmation(entry_);
    return Count(facts_, means_, metrics::SaleOutcome::Settled);
  }
  const MaybeError error =
      SendHlvSaleConfirm(facts_.reference, sale_.Response.TraceNo, ddtd, facts_.prgName);
  // Recorded either way: a failed confirmation leaves the entry not_confirmed, which still counts
  // as unsettled, while the page gets the operator's completed answer all the same.
  JournalConfirmationSent(entry_, !error, error ? FailureText(*error) : std::string());
  if (!error) Count(facts_, means_, metrics::SaleOutcome::Settled);
}

}  // namespace detail
}  // namespace zk
