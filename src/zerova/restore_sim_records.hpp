// Records of a SIM restore and of the PUK code: the page's ownership-gated lookups, the operator's
// price and PUK answers, and the restore command with its answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"

namespace zk {

// What the restore and PUK pages send once the customer is identified.
struct ZerovaCheckRestoreSimBaseReqJSON {
  std::string Msisdn;
  std::string Regno;  // the citizen register number from the state login
  std::string Id;
};
ZK_RECORD(ZerovaCheckRestoreSimBaseReqJSON, ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Regno, "regno"),
          ZK_FIELD(Id, "id"));

struct ZerovaPukCodeReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Id;
};
ZK_RECORD(ZerovaPukCodeReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Id, "id"));

struct ZerovaPukCodeRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Puk;  // shown to the customer only; never logged
};
ZK_RECORD(ZerovaPukCodeRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Puk, "puk"));

struct ZerovaCheckRestoreSimReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Regno;
  std::string Id;
};
ZK_RECORD(ZerovaCheckRestoreSimReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Regno, "regno"), ZK_FIELD(Id, "id"));

struct ZerovaCheckRestoreSimRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Amount;  // the restore's price; 0 or less is free
};
ZK_RECORD(ZerovaCheckRestoreSimRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Amount, "amount"));

// The page's restore request, forwarded to the operator with "cmd" set and the payment attached.
// The QR path (ZerovaRestoreSimReqPASSJSON) also carries the paid QR sale as "saleresp".
struct ZerovaRestoreSimReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Imsi;  // the new SIM
  std::string Amount;
  std::string Entrno;
  std::string Id;
  std::string Vattype;
  std::string Vatregno;
  std::vector<HlvSaleResponseJSON> PaymentLines;
  std::optional<HlvSaleResponseJSON> Saleresp;
};
ZK_RECORD(ZerovaRestoreSimReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Imsi, "imsi"), ZK_FIELD(Amount, "amount"), ZK_FIELD(Entrno, "entrno"),
          ZK_FIELD(Id, "id"), ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"),
          ZK_OMITEMPTY(PaymentLines, "payment_lines"), ZK_OMITEMPTY(Saleresp, "saleresp"));
using ZerovaRestoreSimReqPASSJSON = ZerovaRestoreSimReqJSON;

struct ZerovaRestoreSimRespJSON {
  std::string Code;
  std::string Msg;
  std::string TotalAmount;
  std::string Id;
  std::string Vatresult;
  VatResponseJSON Vatresponse;
  bool HasTxn = false;  // a payment was taken
};
ZK_RECORD(ZerovaRestoreSimRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_OMITEMPTY(TotalAmount, "total_amount"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(Vatresult, "vatresult"), ZK_FIELD(Vatresponse, "vatresponse"),
          ZK_OMITEMPTY(HasTxn, "has_txn"));

// The form the restore page posts to its transaction page.
struct ZerovaRestoreSimForm {
  std::string Phone;
  std::string Amount;
  std::string SimNo;
  std::string DbRefNo;
  std::string EntrNo;
};
ZK_RECORD(ZerovaRestoreSimForm, ZK_FIELD(Phone, "phone"), ZK_FIELD(Amount, "amount"),
          ZK_FIELD(SimNo, "sim_no"), ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(EntrNo, "entrno"));

}  // namespace zk
