// Records of the prepaid and dealer top-ups: the card and dealer lookups, the operator's charge
// commands and answers, and the pages' top-up requests.
#pragma once

#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"

namespace zk {

// ---- Top-up cards and dealers ----

struct ZerovaCardReqJSON {
  std::string Cmd;
  std::string Msisdn;
  // The card lookup runs under IdRule::AlwaysNew, the dealer check below under IdRule::AsSent.
  std::string Id;
};
// Each pair ties a member to its JSON key, so a member can be renamed without touching the wire
// format as long as the quoted key stays.
ZK_RECORD(ZerovaCardReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Id, "id"));

// One entry of the "cards" list in ZerovaCardRespJSON. The values are all text, the flags and the
// amount included, so Amount has to be parsed before it is reckoned with.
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
// Every key here is omitted when empty, so a reader must cope with a card that lacks some of them.
ZK_RECORD(CardLineJSON, ZK_OMITEMPTY(Isdays, "isdays"), ZK_OMITEMPTY(Isbonus, "isbonus"),
          ZK_OMITEMPTY(Amount, "amount"), ZK_OMITEMPTY(Bname, "bname"),
          ZK_OMITEMPTY(Title, "title"), ZK_OMITEMPTY(Desc, "desc"), ZK_OMITEMPTY(Ddesc, "ddesc"),
          ZK_OMITEMPTY(Sdesc, "sdesc"));

struct ZerovaCardRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Product;  // the number's tariff
  std::string Billtype;
  // With no cards the key itself is left out, so the page has to take a missing "cards" as an
  // empty list.
  std::vector<CardLineJSON> Cards;
};
// "msg" is a plain field here and goes out even when empty; the other answers in this header omit
// an empty one.
ZK_RECORD(ZerovaCardRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Product, "product"), ZK_FIELD(Billtype, "billtype"),
          ZK_OMITEMPTY(Cards, "cards"));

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
  // Both limits are text and are omitted when empty, so a missing limit must not be read as 0.
  std::string Minamoun;
  std::string Maxamoun;
  std::string Status;  // "ACTIVE" for an active dealer
};
ZK_RECORD(ZerovaDealerCheckRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Minamoun, "minamoun"),
          ZK_OMITEMPTY(Maxamoun, "maxamoun"), ZK_OMITEMPTY(Status, "status"));

// TopUpOrder fills this record by position, from Cmd to PaymentLines. All members but the last are
// strings, so swapping two of them would still compile and send values under the wrong keys.
struct ZerovaChargeReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Amount;
  std::string Vattype;
  std::string Vatregno;
  std::string Id;
  // TopUpOrder puts exactly one sale here, the one that paid for the top-up.
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(ZerovaChargeReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(PaymentLines, "payment_lines"));

// Read from the operator, then finished before the page gets it: TopUpOrder's complete step passes
// Vatresponse and TotalAmount to CompleteReceipt. The order's ddtd is the BillId inside
// Vatresponse.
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

// Also filled by position, in DealerOrder, so the member order matters here too. It has no
// Vatregno, and Vattype is the fixed "P".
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

struct ZerovaDealerChargeRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Vatresult;
  std::string Seq;
  // DealerOrder's complete step appends the masked bank response of the sale here. This takes the
  // place of the VAT receipt that an ordinary top-up's answer carries.
  std::vector<HlvResponseJSON> BankTransactions;
};
ZK_RECORD(ZerovaDealerChargeRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Vatresult, "vatresult"), ZK_OMITEMPTY(Seq, "seq"),
          ZK_OMITEMPTY(BankTransactions, "bankTransactions"));

// The page's top-up request; saleresp only on the QR path, service_name only from the tourist
// page.
struct ZerovaSendChargeJSON {
  std::string Msisdn;
  // Goes both into the order's facts and, on the card paths, into the options of ChargeByCard.
  std::string PrgName;
  std::string Amount;
  std::string Id;
  std::string Vattype;
  std::string Vatregno;
  // Used for the receipt; the charge command to the operator has no such field.
  std::string Entrno;
  // UnitServiceName turns this into the receipt's service name on the ordinary card and QR paths;
  // the tourist path takes ServiceName instead.
  std::string Company;
  std::string ServiceName;
  HlvSaleResponseJSON Saleresp;
};
ZK_RECORD(ZerovaSendChargeJSON, ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(PrgName, "prg_name"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(Id, "id"), ZK_FIELD(Vattype, "vattype"),
          ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Entrno, "entrno"), ZK_FIELD(Company, "company"),
          ZK_FIELD(ServiceName, "service_name"), ZK_FIELD(Saleresp, "saleresp"));

// Carries no VAT fields, because DealerOrder supplies the VAT type itself.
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
