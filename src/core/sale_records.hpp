// The device service's card-sale and QR-sale records. The card-sale result also travels to the
// operator inside charge requests ("payment_lines", "saleresp") and onto the receipt.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/record.hpp"
#include "core/service_records.hpp"

namespace zk {

// Same shape as every other device command.
using HlvSaleRequestJSON = ServiceRequestJSON;

struct HlvResponseJSON {
  std::string DbRefNo;
  std::string TraceNo;
  std::string Amount;
  std::string ResponseCode;
  std::string ResponseMsg;
  std::string Aid;
  std::string AppName;
  std::string Tc;
  std::string EntryMode;
  std::string CardHolderName;
  std::string Pan;
  std::string AuthCode;
  std::string TerminalId;
  std::string BatchNo;
  std::string ReaderId;
  std::string Rrn;
  std::string IsVatps;
  std::string Time;
  std::string Date;
  std::string Username;
  std::string BankMbCode;
  std::string MerchantName;
  std::string Model;
  std::string Operation;
  std::string TermAppName;
  std::string Version;
  std::optional<ServiceExceptionJSON> Exception;
};
ZK_RECORD(HlvResponseJSON, ZK_OMITEMPTY(DbRefNo, "db_ref_no"), ZK_OMITEMPTY(TraceNo, "trace_no"),
          ZK_OMITEMPTY(Amount, "amount"), ZK_OMITEMPTY(ResponseCode, "response_code"),
          ZK_OMITEMPTY(ResponseMsg, "response_msg"), ZK_OMITEMPTY(Aid, "aid"),
          ZK_OMITEMPTY(AppName, "app_name"), ZK_OMITEMPTY(Tc, "tc"),
          ZK_OMITEMPTY(EntryMode, "entry_mode"), ZK_OMITEMPTY(CardHolderName, "card_holder_name"),
          ZK_OMITEMPTY(Pan, "pan"), ZK_OMITEMPTY(AuthCode, "auth_code"),
          ZK_OMITEMPTY(TerminalId, "terminal_id"), ZK_OMITEMPTY(BatchNo, "batch_no"),
          ZK_OMITEMPTY(ReaderId, "reader_id"), ZK_OMITEMPTY(Rrn, "rrn"),
          ZK_OMITEMPTY(IsVatps, "is_vatps"), ZK_OMITEMPTY(Time, "time"), ZK_OMITEMPTY(Date, "date"),
          ZK_OMITEMPTY(Username, "username"), ZK_OMITEMPTY(BankMbCode, "bank_mb_code"),
          ZK_FIELD(MerchantName, "merchant_name"), ZK_FIELD(Model, "model"),
          ZK_FIELD(Operation, "operation"), ZK_FIELD(TermAppName, "term_app_name"),
          ZK_FIELD(Version, "version"), ZK_OMITEMPTY(Exception, "Exception"));

struct HlvSaleResponseJSON {
  bool Status = false;
  HlvResponseJSON Response;
};
ZK_RECORD(HlvSaleResponseJSON, ZK_OMITEMPTY(Status, "status"), ZK_FIELD(Response, "response"));

// The QR sale's reply; its contents go to the page unchanged.
struct PassSaleResponseJSON {
  bool Status = false;
  std::map<std::string, Json> Response;
  std::map<std::string, Json> Msg;
};
ZK_RECORD(PassSaleResponseJSON, ZK_FIELD(Status, "status"), ZK_FIELD(Response, "response"),
          ZK_OMITEMPTY(Msg, "msg"));

// A sale whose money was taken but that did not end as the customer paid for it (the operator
// failed or refused, or the goods were not handed out): the page tells the customer so and prints
// these facts for the operator.
struct PaidSaleJSON {
  std::string DbRefNo;
  std::string Amount;
  std::string KioskNumber;
};
ZK_RECORD(PaidSaleJSON, ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(Amount, "amount"),
          ZK_OMITEMPTY(KioskNumber, "kiosk_number"));

}  // namespace zk
