// Records of the satellite TV service: the account check, the main packages and their prices,
// the three paid commands, the pages' payment request and the forms posted between the pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"

namespace zk {

// ---- Account check ----

struct TivexaCheckReqJSON {
  // The same record serves all three kinds of check; SearchType, not a different record, tells
  // them apart.
  std::string Cmd;
  std::string Search;      // smart-card or admin number
  std::string SearchType;  // "C" account top-up, "P" package, "L" leasing
  std::string Id;
};
ZK_RECORD(TivexaCheckReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Search, "search"),
          ZK_FIELD(SearchType, "searchType"), ZK_FIELD(Id, "id"));

struct ActiveProductJSON {
  std::string ProductId;
  // Held as text like the other members, so it must be parsed before it can be compared as a date.
  std::string EndDate;
  std::string ProductName;
};
ZK_RECORD(ActiveProductJSON, ZK_FIELD(ProductId, "productId"), ZK_FIELD(EndDate, "endDate"),
          ZK_FIELD(ProductName, "productName"));

struct LeasingJSON {
  // The amounts and the month count are text here, unlike the integer Price of a package, and need
  // converting before any arithmetic.
  std::string Amount;
  std::string Month;
  std::string DevicePrice;
  std::string ProductPrice;
};
ZK_RECORD(LeasingJSON, ZK_FIELD(Amount, "amount"), ZK_FIELD(Month, "month"),
          ZK_FIELD(DevicePrice, "devicePrice"), ZK_FIELD(ProductPrice, "productPrice"));

struct TivexaBalanceJSON {
  std::string AccountId;
  std::string AccountName;
  // Text as well; MeasureUnit travels beside it, so the two belong together when the balance is
  // shown.
  std::string Remains;
  std::string MeasureUnit;
  std::string ExpireDate;
};
ZK_RECORD(TivexaBalanceJSON, ZK_FIELD(AccountId, "accountId"), ZK_FIELD(AccountName, "accountName"),
          ZK_FIELD(Remains, "remains"), ZK_FIELD(MeasureUnit, "measureUnit"),
          ZK_FIELD(ExpireDate, "expireDate"));

struct TivexaAccountJSON {
  // Both lists may be empty, so check the size before taking a first element.
  std::vector<ActiveProductJSON> ActiveProductList;
  std::vector<LeasingJSON> LeasingList;
  std::string AdminNumber;
  // The two limits are the only numbers in this record. They start at 0, so a limit that was never
  // filled in looks the same as a limit of zero.
  std::int64_t ChargeMaxLimit = 0;
  std::int64_t ChargeMinLimit = 0;
  std::string CardNo;
  std::string CustomerName;
  // A single record, not an array, in spite of its name and its key balanceList.
  TivexaBalanceJSON BalanceList;
};
ZK_RECORD(TivexaAccountJSON, ZK_FIELD(ActiveProductList, "activeProductList"),
          ZK_FIELD(LeasingList, "leasingList"), ZK_FIELD(AdminNumber, "adminNumber"),
          ZK_FIELD(ChargeMaxLimit, "chargeMaxLimit"), ZK_FIELD(ChargeMinLimit, "chargeMinLimit"),
          ZK_FIELD(CardNo, "cardNo"), ZK_FIELD(CustomerName, "customerName"),
          ZK_FIELD(BalanceList, "balanceList"));

struct TivexaCheckRespJSON {
  std::string Code;
  std::string Msg;
  std::string Billtype;  // "tivexa" for a satellite account
  std::string Id;
  // Held by value, so it exists even when the operator sent no account; its members are then empty
  // or zero. Look at Code and Billtype before relying on it.
  TivexaAccountJSON Tivexa;
};
ZK_RECORD(TivexaCheckRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Billtype, "billtype"), ZK_FIELD(Id, "id"), ZK_FIELD(Tivexa, "tivexa"));

// ---- Main packages and their prices ----

struct PackagePriceJSON {
  std::string ProductId;  // the package-and-period id a package extension sells
  std::string UnitNameMon;
  std::string UnitNameEng;
  // A whole number, while the paid commands and the pages' request carry Amount as text: a price
  // of 25000 has to become "25000" on its way into them.
  std::int64_t Price = 0;
  std::string ChargeMonth;
};
ZK_RECORD(PackagePriceJSON, ZK_FIELD(ProductId, "productId"), ZK_FIELD(UnitNameMon, "unitNameMon"),
          ZK_FIELD(UnitNameEng, "unitNameEng"), ZK_FIELD(Price, "price"),
          ZK_FIELD(ChargeMonth, "chargeMonth"));

struct TivexaProductJSON {
  bool AdditionalMovie = false;
  // Names the package itself. The entries of Pricelist have a productId of their own, which names
  // the package together with a period, so the two ids are not interchangeable although they share
  // a key.
  std::string ProductId;
  // Text order differs from number order: "10" comes before "9" because '1' is less than '9',
  // while "09" comes before "10". Values of unequal length therefore do not sort by their numeric
  // value.
  std::string OrderByNo;  // compared as text
  std::string ProductNameMon;
  std::string ProductNameEng;
  // Uses the same price record as the separate price answer, so a change to PackagePriceJSON
  // affects both.
  std::vector<PackagePriceJSON> Pricelist;
};
ZK_RECORD(TivexaProductJSON, ZK_FIELD(AdditionalMovie, "additionalMovie"),
          ZK_FIELD(ProductId, "productId"), ZK_FIELD(OrderByNo, "orderByNo"),
          ZK_FIELD(ProductNameMon, "productNameMon"), ZK_FIELD(ProductNameEng, "productNameEng"),
          ZK_FIELD(Pricelist, "pricelist"));

// Carries nothing but the command word and a reference, as the list of packages does not depend on
// an account.
struct MainPackagesReqJSON {
  std::string Cmd;
  std::string Id;
};
ZK_RECORD(MainPackagesReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Id, "id"));

struct MainPackagesRespJSON {
  std::string Code;
  std::string Msg;
  std::string Billtype;
  std::string Id;
  // Each package brings its own price list, so the answer is nested two levels deep.
  std::vector<TivexaProductJSON> Productlist;
};
ZK_RECORD(MainPackagesRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Billtype, "billtype"), ZK_FIELD(Id, "id"), ZK_FIELD(Productlist, "productlist"));

struct PackagePriceReqJSON {
  std::string Cmd;
  std::string Id;
  // Limits the answer to one package, whose prices come back as a flat list without the package
  // around them.
  std::string Pkgid;
};
ZK_RECORD(PackagePriceReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Id, "id"), ZK_FIELD(Pkgid, "pkgid"));

// Has no Id member, unlike the other answers here, so a caller that needs the reference has to
// keep the one it sent.
struct PackagePriceRespJSON {
  std::string Code;
  std::string Msg;
  std::string Billtype;
  std::vector<PackagePriceJSON> Pricelist;
};
ZK_RECORD(PackagePriceRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Billtype, "billtype"), ZK_FIELD(Pricelist, "pricelist"));

// ---- Paid commands ----

struct TivexaChargeReqJSON {
  std::string Cmd;
  std::string Cardno;
  // Text in all three paid commands, as in the pages' request, so the amount can pass from one to
  // the other without conversion.
  std::string Amount;
  std::string Vattype;
  std::string Vatregno;
  std::string Id;
  // A list, while the pages' request holds a single Saleresp; a sale has to be appended here to
  // travel with the command.
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(TivexaChargeReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Cardno, "cardno"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"),
          ZK_FIELD(Id, "id"), ZK_FIELD(PaymentLines, "payment_lines"));

// The top-up command's fields plus the package and the number of months. MainPkid stands third,
// where the top-up and leasing commands have Amount. As the neighbouring members are all strings,
// a positional initializer copied between these records would compile with values in the wrong
// places, so fill them by name.
struct TivexaUpsellReqJSON {
  std::string Cmd;
  std::string Cardno;
  std::string MainPkid;
  std::string Amount;
  std::string Month;
  std::string Vattype;
  std::string Vatregno;
  std::string Id;
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(TivexaUpsellReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Cardno, "cardno"),
          ZK_FIELD(MainPkid, "main_pkid"), ZK_FIELD(Amount, "amount"), ZK_FIELD(Month, "month"),
          ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Id, "id"),
          ZK_FIELD(PaymentLines, "payment_lines"));

// A leasing instalment pays for the device, so it names no package.
struct TivexaLeasingReqJSON {
  std::string Cmd;
  std::string Cardno;
  std::string Amount;
  // Shares the key month with the package command, but here it goes with an instalment and not
  // with a package period.
  std::string Month;
  std::string Vattype;
  std::string Vatregno;
  std::string Id;
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(TivexaLeasingReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Cardno, "cardno"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(Month, "month"), ZK_FIELD(Vattype, "vattype"),
          ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Id, "id"),
          ZK_FIELD(PaymentLines, "payment_lines"));

// The operator answers the three paid commands alike.
struct TivexaChargeRespJSON {
  std::string Code;
  std::string Msg;
  // Separate from the total inside Vatresponse; setting one does not change the other.
  std::string TotalAmount;
  std::string Id;
  std::string Vatresult;
  std::string Seq;
  // Held by value, so it is there even when no receipt came back, with whatever defaults
  // VatResponseJSON has.
  VatResponseJSON Vatresponse;
};
// The two names below are aliases of this one type. A field added here appears in all three
// answers, and overloads or specialisations cannot tell them apart.
ZK_RECORD(TivexaChargeRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_OMITEMPTY(TotalAmount, "total_amount"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(Vatresult, "vatresult"), ZK_OMITEMPTY(Seq, "seq"),
          ZK_FIELD(Vatresponse, "vatresponse"));
using TivexaUpsellRespJSON = TivexaChargeRespJSON;
using TivexaLeasingRespJSON = TivexaChargeRespJSON;

// The pages' request to the six payment endpoints; saleresp only on the QR paths.
struct TivexaSendUpsellJSON {
  // One shape covers top-up, package and leasing, so some members have no place in some commands:
  // the top-up command takes neither MainPkid nor Month, and the leasing command takes no
  // MainPkid.
  std::string Cardno;
  std::string PhoneNo;  // the account's admin number
  std::string MainPkid;
  std::string Amount;
  std::string Month;
  // PrgName, Company and PhoneNo have no counterpart in the three command records, so copying a
  // request into a command leaves them behind.
  std::string PrgName;
  std::string Id;
  std::string Vattype;
  std::string Vatregno;
  std::string Company;
  // A value member, so a default record is present on the card paths too; its presence alone does
  // not show that a sale was made.
  HlvSaleResponseJSON Saleresp;
};
ZK_RECORD(TivexaSendUpsellJSON, ZK_FIELD(Cardno, "cardno"), ZK_FIELD(PhoneNo, "phone_no"),
          ZK_FIELD(MainPkid, "main_pkid"), ZK_FIELD(Amount, "amount"), ZK_FIELD(Month, "month"),
          ZK_FIELD(PrgName, "prg_name"), ZK_FIELD(Id, "id"), ZK_FIELD(Vattype, "vattype"),
          ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Company, "company"),
          ZK_FIELD(Saleresp, "saleresp"));

// ---- Forms posted between the pages ----

struct TivexaChargeForm {
  // Posted as cardno, all lower case, while the account check's answer uses cardNo; the keys are
  // not interchangeable.
  std::string CardNo;
  std::string PhoneNo;
  std::string Amount;
  std::string DbRefNo;
  // Posted under the shorter key customer, not under a key that follows the member's name.
  std::string CustomerName;
};
ZK_RECORD(TivexaChargeForm, ZK_FIELD(CardNo, "cardno"), ZK_FIELD(PhoneNo, "phone_no"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(DbRefNo, "db_ref_no"),
          ZK_FIELD(CustomerName, "customer"));

// The top-up form's fields plus the package and the months, under the same keys where the two
// overlap, so pages can post the common values alike.
struct TivexaUpsellForm {
  std::string CardNo;
  std::string PhoneNo;
  // Spelled differently from MainPkid in the payment request, but both use the key main_pkid,
  // which is what links the page's form to its request.
  std::string MainPkgID;
  std::string Amount;
  std::string Month;
  std::string DbRefNo;
  std::string CustomerName;
};
ZK_RECORD(TivexaUpsellForm, ZK_FIELD(CardNo, "cardno"), ZK_FIELD(PhoneNo, "phone_no"),
          ZK_FIELD(MainPkgID, "main_pkid"), ZK_FIELD(Amount, "amount"), ZK_FIELD(Month, "month"),
          ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(CustomerName, "customer"));

}  // namespace zk
