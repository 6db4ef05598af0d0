// Records of the operator's subscriber lookups, bill payment and top-ups: the operator commands and
// answers, the pages' charge requests and the form a search page posts to its transaction page.
#pragma once

#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"

namespace zk {

// The hidden form a search page posts to its transaction page.
struct ZerovaUnitForm {
  std::string ProductId;
  std::string PhoneId;
  std::string Phone;
  std::string Amount;
  // The same kind of reference travels as "id" in the JSON records; only the form calls it
  // db_ref_no.
  std::string DbRefNo;
  std::string Action;  // "unit-charge" or "dealer-charge" on the top-up pages
  std::string EntrNo;
};
// Each member is paired with its key by hand, and the key does not follow from the spelling:
// EntrNo is "entrno" but DbRefNo is "db_ref_no".
ZK_RECORD(ZerovaUnitForm, ZK_FIELD(ProductId, "product_id"), ZK_FIELD(PhoneId, "phone_id"),
          ZK_FIELD(Phone, "phone"), ZK_FIELD(Amount, "amount"), ZK_FIELD(DbRefNo, "db_ref_no"),
          ZK_FIELD(Action, "action"), ZK_FIELD(EntrNo, "entrno"));

// ---- Subscriber info and invoice ----

struct ZerovaInfoReqJSON {
  // ReadOperatorCommand assigns Cmd and Id by these member names, so a command record passed to it
  // must keep both.
  std::string Cmd;
  std::string Prodno;  // phone or product number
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
  // Starts at 0, so a status of 0 cannot be told from one that was never set.
  int Status = 0;
  std::string Entrno;  // contract number
  // Text, unlike the totals of ZerovaInvoiceJSON, so it has to be parsed before it is compared
  // with them.
  std::string Unpaid;
};
ZK_RECORD(ZerovaInfoJSON, ZK_FIELD(Prodmain, "prodmain"), ZK_FIELD(Prodno, "prodno"),
          ZK_FIELD(Billtype, "billtype"), ZK_FIELD(Prodtype, "prodtype"),
          ZK_FIELD(Prodname, "prodname"), ZK_FIELD(Prodid, "prodid"), ZK_FIELD(Status, "status"),
          ZK_FIELD(Entrno, "entrno"), ZK_FIELD(Unpaid, "unpaid"));

// Info is a plain member and exists with empty fields even if the operator sent no subscriber, so
// Code has to be checked before Info is used.
struct ZerovaInfoRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  ZerovaInfoJSON Info;
};
ZK_RECORD(ZerovaInfoRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Info, "info"));

// Asks by "msisdn", where ZerovaInfoReqJSON asks by "prodno". Both hold three strings, so a mix-up
// shows only on the wire.
struct ZerovaInvoiceReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Id;
};
ZK_RECORD(ZerovaInvoiceReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Id, "id"));

// Headings and ordinary lines share this record, so code that lists or adds up lines has to tell
// them apart by Header.
struct InvoiceLineJSON {
  double Amount = 0;
  std::string Name;
  // The mark is the whole word, unlike the "Y" of the flags in CardLineJSON.
  std::string Header;  // "Yes" marks a section heading
  // Nothing in these records sorts by it; Detail keeps the order in which its lines were added.
  int Order = 0;
};
ZK_RECORD(InvoiceLineJSON, ZK_OMITEMPTY(Amount, "amount"), ZK_OMITEMPTY(Name, "name"),
          ZK_OMITEMPTY(Header, "header"), ZK_OMITEMPTY(Order, "order"));

// The amounts are doubles, while the payment requests carry Amount as text, so a total must be
// formatted before it can be paid.
struct ZerovaInvoiceJSON {
  double Total = 0;
  double Maxamount = 0;
  double Minamount = 0;
  // Year and month without a separator: "202405" is May 2024. With this fixed width, periods
  // compared as text fall in date order.
  std::string Invoicedate;  // billing period, e.g. "202405"
  std::vector<InvoiceLineJSON> Detail;
};
ZK_RECORD(ZerovaInvoiceJSON, ZK_OMITEMPTY(Total, "total"), ZK_OMITEMPTY(Maxamount, "maxamount"),
          ZK_OMITEMPTY(Minamount, "minamount"), ZK_FIELD(Invoicedate, "invoicedate"),
          ZK_FIELD(Detail, "detail"));

// Built like ZerovaInfoRespJSON, with the bill under "invoice". Msg is a plain ZK_FIELD here but
// ZK_OMITEMPTY there.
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
  std::string Cmd;
  std::string Msisdn;
  std::string Amount;
  std::string PrgName;
  std::string Vattype;  // "P" private person, "C" company
  // Has to be read together with Vattype, which says whether a private person or a company is
  // meant.
  std::string Vatregno;
  std::string Id;
  // A list, although the page's request brings a single Saleresp, so that one response must be
  // wrapped before it fits.
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(ZerovaPayReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Amount, "amount"), ZK_OMITEMPTY(PrgName, "prg_name"),
          ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(PaymentLines, "payment_lines"));

// TotalAmount stands before Msg here and after it in ZerovaChargeRespJSON. Both are strings, so
// values given by position could be swapped without a compile error.
struct ZerovaPayRespJSON {
  std::string Code;
  std::string TotalAmount;
  std::string Msg;
  std::string Id;
  std::string Vatresult;
  std::string Seq;
  VatResponseJSON Vatresponse;
};
ZK_RECORD(ZerovaPayRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(TotalAmount, "total_amount"),
          ZK_OMITEMPTY(Msg, "msg"), ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Vatresult, "vatresult"),
          ZK_OMITEMPTY(Seq, "seq"), ZK_FIELD(Vatresponse, "vatresponse"));

// The page's payment request; saleresp only on the QR path.
struct ZerovaSendPaymentReqJSON {
  std::string Company;
  std::string Msisdn;
  std::string PrgName;
  std::string Amount;
  std::string Id;
  std::string Vattype;
  std::string Vatregno;
  std::string Entrno;
  // The member exists on every path, so its presence does not show a QR payment; only its contents
  // can.
  HlvSaleResponseJSON Saleresp;
};
ZK_RECORD(ZerovaSendPaymentReqJSON, ZK_FIELD(Company, "company"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(PrgName, "prg_name"), ZK_FIELD(Amount, "amount"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Entrno, "entrno"),
          ZK_FIELD(Saleresp, "saleresp"));

// ---- Top-up cards and dealers ----

struct ZerovaCardReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Id;
};
ZK_RECORD(ZerovaCardReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Id, "id"));

// All members are text, the two flags and the amount included, so a flag has to be compared with
// "Y" and not tested as a bool.
struct CardLineJSON {
  std::string Isdays;   // "Y": the card adds days of validity
  std::string Isbonus;  // "Y": it carries a bonus
  std::string Amount;
  std::string Bname;
  std::string Title;
  std::string Desc;
  std::string Ddesc;
  std::string Sdesc;
};
ZK_RECORD(CardLineJSON, ZK_OMITEMPTY(Isdays, "isdays"), ZK_OMITEMPTY(Isbonus, "isbonus"),
          ZK_OMITEMPTY(Amount, "amount"), ZK_OMITEMPTY(Bname, "bname"),
          ZK_OMITEMPTY(Title, "title"), ZK_OMITEMPTY(Desc, "desc"), ZK_OMITEMPTY(Ddesc, "ddesc"),
          ZK_OMITEMPTY(Sdesc, "sdesc"));

// The cards come with the tariff and bill type of the number they were asked for. Cards may be
// empty, so check its size before taking a first card.
struct ZerovaCardRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Product;  // the number's tariff
  std::string Billtype;
  std::vector<CardLineJSON> Cards;
};
ZK_RECORD(ZerovaCardRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Product, "product"), ZK_FIELD(Billtype, "billtype"),
          ZK_OMITEMPTY(Cards, "cards"));

// Has the same members as ZerovaCardReqJSON; on the wire only the value of "cmd" tells the two
// requests apart.
struct ZerovaDealerCheckReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Id;
};
ZK_RECORD(ZerovaDealerCheckReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Id, "id"));

// The limits' keys are spelled so on the wire.
struct ZerovaDealerCheckRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  // Both limits are text and must be parsed before an amount is checked against them: as text,
  // "500" sorts after "1000".
  std::string Minamoun;
  std::string Maxamoun;
  std::string Status;  // "ACTIVE" for an active dealer
};
ZK_RECORD(ZerovaDealerCheckRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Minamoun, "minamoun"),
          ZK_OMITEMPTY(Maxamoun, "maxamoun"), ZK_OMITEMPTY(Status, "status"));

// Like ZerovaPayReqJSON but without PrgName, so a page's program name has no place in this
// command.
struct ZerovaChargeReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Amount;
  std::string Vattype;
  std::string Vatregno;
  std::string Id;
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(ZerovaChargeReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(PaymentLines, "payment_lines"));

// Holds the same members as ZerovaPayRespJSON in another order, so fill and read it by name, not
// by position.
struct ZerovaChargeRespJSON {
  std::string Code;
  std::string Msg;
  std::string TotalAmount;
  std::string Id;
  std::string Vatresult;
  std::string Seq;
  VatResponseJSON Vatresponse;
};
ZK_RECORD(ZerovaChargeRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_OMITEMPTY(TotalAmount, "total_amount"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(Vatresult, "vatresult"), ZK_OMITEMPTY(Seq, "seq"),
          ZK_FIELD(Vatresponse, "vatresponse"));

// Has a Vattype but no Vatregno, so Id is the fifth member here and the sixth in
// ZerovaChargeReqJSON.
struct ZerovaDealerChargeReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Amount;
  std::string Vattype;
  std::string Id;
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(ZerovaDealerChargeReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(PaymentLines, "payment_lines"));

// Carries neither a total nor a Vatresponse, so code shared with ZerovaChargeRespJSON cannot count
// on either.
struct ZerovaDealerChargeRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Vatresult;
  std::string Seq;
  // Its key, "bankTransactions", is in camel case, unlike "payment_lines" in the request.
  std::vector<HlvResponseJSON> BankTransactions;
};
ZK_RECORD(ZerovaDealerChargeRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Vatresult, "vatresult"), ZK_OMITEMPTY(Seq, "seq"),
          ZK_OMITEMPTY(BankTransactions, "bankTransactions"));

// The page's top-up request; saleresp only on the QR path, service_name only from the tourist
// page.
struct ZerovaSendChargeJSON {
  std::string Msisdn;
  std::string PrgName;
  std::string Amount;
  std::string Id;
  std::string Vattype;
  std::string Vatregno;
  std::string Entrno;
  std::string Company;
  std::string ServiceName;
  HlvSaleResponseJSON Saleresp;
};
ZK_RECORD(ZerovaSendChargeJSON, ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(PrgName, "prg_name"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(Id, "id"), ZK_FIELD(Vattype, "vattype"),
          ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Entrno, "entrno"), ZK_FIELD(Company, "company"),
          ZK_FIELD(ServiceName, "service_name"), ZK_FIELD(Saleresp, "saleresp"));

// Brings no VAT type, so the Vattype of ZerovaDealerChargeReqJSON cannot be copied from it and has
// to be set by the code that builds the command.
struct ZerovaSendDealerChargeJSON {
  std::string Msisdn;
  std::string Amount;
  std::string Entrno;
  std::string Id;
  HlvSaleResponseJSON Saleresp;
};
ZK_RECORD(ZerovaSendDealerChargeJSON, ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Amount, "amount"),
          ZK_FIELD(Entrno, "entrno"), ZK_FIELD(Id, "id"), ZK_FIELD(Saleresp, "saleresp"));

}  // namespace zk
