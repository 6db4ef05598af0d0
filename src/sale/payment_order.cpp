#include "sale/payment_order.hpp"

#include "core/amount.hpp"
#include "core/card_number.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"
#include "peers/backend_client.hpp"
#include "peers/device_client.hpp"
#include "peers/operator_client.hpp"

namespace zk {
namespace {

constexpr const char* kApproved = "000";
constexpr const char* kOperatorSuccess = "000";

bool IsApproved(const HlvSaleResponseJSON& sale) {
  return sale.Status && sale.Response.ResponseCode == kApproved;
}

const char* BoolText(bool value) {
  return value ? "true" : "false";
}

SaleRecord JournalRecord(const ChargeFacts& facts, const HlvResponseJSON& sale,
                         PaymentMeans means) {
  SaleRecord record;
  record.reference = facts.reference;
  record.service = facts.service;
  record.endpoint = facts.endpoint;
  record.amount = ParseAmount(facts.amount);
  record.saleCode = sale.ResponseCode;
  record.saleMessage = sale.ResponseMsg;
  record.rrn = sale.Rrn;
  record.traceNo = sale.TraceNo;
  record.maskedPan = sale.Pan;
  record.paymentMeans = means;
  return record;
}

std::string FailureText(const AppError& error) {
  std::string text = error.Code + " " + error.Message;
  if (!error.Error.empty()) text += ": " + error.Error;
  return text;
}

}  // namespace

void LogSaleEntry(const std::string& heading, const LogItems& items) {
  std::string entry = heading;
  for (const auto& [name, value] : items) entry += "\n\t" + name + ": " + value;
  LOGInfo("%s", entry.c_str());
}

void CompleteReceipt(VatResponseJSON& vat, const ReceiptMembers& members,
                     const HlvResponseJSON& sale) {
  vat.PhoneNo = members.phoneNo;
  vat.ServiceName = members.serviceName;
  vat.Entrno = members.entrno;
  vat.TotalAmount = members.totalAmount;
  vat.LumivoTv = members.lumivoTv;
  vat.KioskName = glKioskName.get();
  vat.BankTransactions.push_back(MaskCard(sale));
}

namespace detail {

std::optional<HlvSaleResponseJSON> TakeCardSale(http::Context& c, const ChargeFacts& facts,
                                                const CardSaleParams& params) {
  const std::string command = IsKioskMode() ? "doSaleTransaction" : "processTxn";
  Json sale_params = {{"amount", facts.amount}, {"db_ref_no", facts.reference}};
  if (params.vatpsBillType) sale_params["vatps_bill_type"] = "1";
  if (!params.prgName.empty()) sale_params["prg_name"] = params.prgName;
  LogSaleEntry("SendRequestHLV :",
               {{"ServiceName", command}, {"Amount", facts.amount}, {"DbRefNo", facts.reference}});

  HlvSaleResponseJSON sale;
  if (auto error = SendDoSaleTransaction(command, sale_params, sale)) {
    c.json(AppErrorToJSON(*error));
    return std::nullopt;
  }
  LogItems outcome = {{"ResponseStatus", BoolText(sale.Status)},
                      {"ResponseCode", sale.Response.ResponseCode}};
  if (!IsApproved(sale)) {
    LogSaleEntry("ResponseHLV :", outcome);
    c.json(MaskCard(sale));
    return std::nullopt;
  }
  outcome.emplace_back("RRN", sale.Response.Rrn);
  outcome.emplace_back("Date", sale.Response.Date);
  LogSaleEntry("ResponseHLV :", outcome);
  return sale;
}

SaleRun::SaleRun(const ChargeFacts& facts, const HlvSaleResponseJSON& sale, PaymentMeans means)
    : facts_(facts),
      sale_(sale),
      entry_(JournalSaleStarted(JournalRecord(facts, sale.Response, means))) {}

MaybeError SaleRun::Send(const Json& command, const LogItems& commandLog, DecodeInto answer) const {
  LogSaleEntry("SendRequestZerovaAPI :", commandLog);
  MaybeError error = SendRequestZerovaAPI(command.dump(), answer);
  if (error) JournalOperatorOutcome(entry_, error->Code, FailureText(*error));
  return error;
}

void SaleRun::Answered(const std::string& code, const std::string& msg, const std::string& ddtd,
                       Confirmation confirmation) const {
  const bool success = code == kOperatorSuccess;
  JournalOperatorOutcome(entry_, code, success ? ddtd : msg);
  LogSaleEntry("ResponseZerovaAPI :", {{"Code", code}, {"Msg", msg}});
  if (!success) return;
  if (confirmation == Confirmation::None) {
    JournalConfirmationSent(entry_, false, "this payment is not confirmed to the device service");
    return;
  }
  const MaybeError error =
      SendHlvSaleConfirm(facts_.reference, sale_.Response.TraceNo, ddtd, facts_.prgName);
  JournalConfirmationSent(entry_, !error, error ? FailureText(*error) : std::string());
}

}  // namespace detail
}  // namespace zk
