// Records of the operator's subscriber lookups and bill payment: the operator commands and
// answers and the page's payment request.
#pragma once

#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"

namespace zk {

// ---- Subscriber info and invoice ----

struct ZerovaInfoReqJSON {
  std::string Cmd;
  std::string Prodno;  // phone or product number
  // The info view relays this record with IdRule::DefaultToNow, while the invoice view uses
  // IdRule::AsSent for its own.
  std::string Id;
};
ZK_RECORD(ZerovaInfoReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Prodno, "prodno"), ZK_FIELD(Id, "id"));

struct ZerovaInfoJSON {
  std::string Prodmain;  // product family: "zerova", "kv90", "dalbo", ...
  std::string Prodno;
  std::string Billtype;  // "postpaid", "hybrid", "prepaid"
  std::string Prodtype;
  std::string Prodname;
  std::string Prodid;
  // The initialiser matters: without it a default-constructed record would hold an indeterminate
  // number.
  int Status = 0;
  std::string Entrno;  // contract number
  // Kept as text, unlike the invoice's totals, which are numbers.
  std::string Unpaid;
};
ZK_RECORD(ZerovaInfoJSON, ZK_FIELD(Prodmain, "prodmain"), ZK_FIELD(Prodno, "prodno"),
          ZK_FIELD(Billtype, "billtype"), ZK_FIELD(Prodtype, "prodtype"),
          ZK_FIELD(Prodname, "prodname"), ZK_FIELD(Prodid, "prodid"), ZK_FIELD(Status, "status"),
          ZK_FIELD(Entrno, "entrno"), ZK_FIELD(Unpaid, "unpaid"));

struct ZerovaInfoRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  ZerovaInfoJSON Info;
};
// Msg is ZK_OMITEMPTY here but a plain ZK_FIELD in the invoice answer, so the two declarations are
// not interchangeable.
ZK_RECORD(ZerovaInfoRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Info, "info"));

struct ZerovaInvoiceReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Id;
};
ZK_RECORD(ZerovaInvoiceReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Id, "id"));

struct InvoiceLineJSON {
  double Amount = 0;
  std::string Name;
  std::string Header;  // "Yes" marks a section heading
  int Order = 0;
};
ZK_RECORD(InvoiceLineJSON, ZK_OMITEMPTY(Amount, "amount"), ZK_OMITEMPTY(Name, "name"),
          ZK_OMITEMPTY(Header, "header"), ZK_OMITEMPTY(Order, "order"));

struct ZerovaInvoiceJSON {
  double Total = 0;
  double Maxamount = 0;
  double Minamount = 0;
  std::string Invoicedate;  // billing period, e.g. "202405"
  // Section headings and charges share this one list; Header tells them apart.
  std::vector<InvoiceLineJSON> Detail;
};
ZK_RECORD(ZerovaInvoiceJSON, ZK_OMITEMPTY(Total, "total"), ZK_OMITEMPTY(Maxamount, "maxamount"),
          ZK_OMITEMPTY(Minamount, "minamount"), ZK_FIELD(Invoicedate, "invoicedate"),
          ZK_FIELD(Detail, "detail"));

struct ZerovaInvoiceRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  ZerovaInvoiceJSON Invoice;
};
ZK_RECORD(ZerovaInvoiceRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Invoice, "invoice"));

// ---- Bill payment ----

struct ZerovaPayReqJSON {
  // BillPaymentOrder fills this struct by position. Seven strings in a row mean that reordering
  // members here would still compile but put values under the wrong keys, so change both places
  // together.
  std::string Cmd;
  std::string Msisdn;
  // The page's text is handed on as it came, with no conversion to a number and back.
  std::string Amount;
  // The bill payment passes this empty; the page's program name goes into the order's facts
  // instead.
  std::string PrgName;
  std::string Vattype;  // "P" private person, "C" company
  std::string Vatregno;
  std::string Id;
  // Holds exactly one element for a bill payment: the sale that paid for it.
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(ZerovaPayReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Amount, "amount"), ZK_OMITEMPTY(PrgName, "prg_name"),
          ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(PaymentLines, "payment_lines"));

struct ZerovaPayRespJSON {
  std::string Code;
  // The receipt shows this total, not the amount the page asked for.
  std::string TotalAmount;
  std::string Msg;
  std::string Id;
  std::string Vatresult;
  std::string Seq;
  // The receipt is completed inside this member, and its BillId is what the order's ddtd callback
  // returns.
  VatResponseJSON Vatresponse;
};
ZK_RECORD(ZerovaPayRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(TotalAmount, "total_amount"),
          ZK_OMITEMPTY(Msg, "msg"), ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Vatresult, "vatresult"),
          ZK_OMITEMPTY(Seq, "seq"), ZK_FIELD(Vatresponse, "vatresponse"));

// The page's payment request; saleresp only on the QR path.
struct ZerovaSendPaymentReqJSON {
  // Chooses the service name and the form of the receipt: "dalbo_internet" has a fixed name, and
  // "Lumivo" gets a contract receipt with the TV fee.
  std::string Company;
  // For "Lumivo" this is the contract number rather than a phone.
  std::string Msisdn;
  std::string PrgName;
  std::string Amount;
  std::string Id;
  std::string Vattype;
  std::string Vatregno;
  // Goes on the receipt as the contract number, except for "Lumivo", where Msisdn takes its place.
  // It is not part of the "pay" command.
  std::string Entrno;
  HlvSaleResponseJSON Saleresp;
};
ZK_RECORD(ZerovaSendPaymentReqJSON, ZK_FIELD(Company, "company"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(PrgName, "prg_name"), ZK_FIELD(Amount, "amount"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Entrno, "entrno"),
          ZK_FIELD(Saleresp, "saleresp"));

}  // namespace zk
