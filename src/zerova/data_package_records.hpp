// Records of a data package: the operator's package list (its capitalised "Packages" keys kept),
// the page's sale request, and the package command with its answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"

namespace zk {

struct ZerovaGetDataPackageReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Prodid;
  // The list view relays this with IdRule::AsSent.
  std::string Id;
};
ZK_RECORD(ZerovaGetDataPackageReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Prodid, "prodid"), ZK_FIELD(Id, "id"));

struct PackagesLineJSON {
  // A number in the operator's list, whereas the sale request and the package command carry the
  // amount as text.
  std::int64_t Amount = 0;
  std::string Giftmsg;
  std::string Bonus;  // "Y": a gift package
  // The identifier a sale is made with; the numeric Id below is not part of the package command.
  std::string ProductId;
  std::string Name;
  std::int64_t Id = 0;
  std::string Desc;
};
ZK_RECORD(PackagesLineJSON, ZK_FIELD(Amount, "amount"), ZK_OMITEMPTY(Giftmsg, "giftmsg"),
          ZK_FIELD(Bonus, "bonus"), ZK_FIELD(ProductId, "product_id"), ZK_FIELD(Name, "name"),
          ZK_FIELD(Id, "id"), ZK_FIELD(Desc, "desc"));

// One group of packages ("data", "days", "entertainment", ...), with its title.
struct PackagesJSON {
  std::string Name;
  std::string Text;
  std::vector<PackagesLineJSON> Packages;
};
ZK_RECORD(PackagesJSON, ZK_FIELD(Name, "name"), ZK_FIELD(Text, "text"),
          ZK_FIELD(Packages, "Packages"));

struct ZerovaGetDataPackageRespJSON {
  std::string Msg;
  std::string Code;
  // Two levels deep: each element is a titled group, and the packages on offer are inside it.
  std::vector<PackagesJSON> Packages;
};
ZK_RECORD(ZerovaGetDataPackageRespJSON, ZK_FIELD(Msg, "msg"), ZK_FIELD(Code, "code"),
          ZK_FIELD(Packages, "Packages"));

// The page's sale request, by card or (with "saleresp") by QR.
struct ZerovaSendDataPackageJSON {
  std::string Msisdn;
  std::string PrgName;
  // Copied unchanged into the operator's command; the receipt takes its total from the answer
  // instead.
  std::string Amount;
  std::string ProductId;
  std::string Id;
  std::string Vattype;
  std::string Vatregno;
  // Printed on the receipt as the contract number and not sent in the package command.
  std::string Entrno;
  // Also starts the service name: DataOrder puts it directly before the fixed package wording.
  std::string Company;  // the operator's name on the receipt
  // Read on the QR path, where it stands in for the device's sale; the card path leaves it alone.
  HlvSaleResponseJSON Saleresp;
};
ZK_RECORD(ZerovaSendDataPackageJSON, ZK_FIELD(Msisdn, "msisdn"), ZK_OMITEMPTY(PrgName, "prg_name"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(ProductId, "product_id"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Entrno, "entrno"),
          ZK_OMITEMPTY(Company, "company"), ZK_FIELD(Saleresp, "saleresp"));

struct ZerovaDataReqJSON {
  // DataOrder fills this struct by position, so the member order is part of the contract: swapping
  // two strings would compile and send them under each other's keys. ProductId comes before Amount
  // here, while the bill's "pay" command has Amount straight after Msisdn.
  std::string Cmd;
  std::string Msisdn;
  std::string ProductId;
  std::string Amount;
  std::string Vattype;
  std::string Vatregno;
  std::string Id;
  // Holds the one sale that paid for the package.
  std::vector<HlvSaleResponseJSON> PaymentLines;
};
ZK_RECORD(ZerovaDataReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(ProductId, "product_id"), ZK_FIELD(Amount, "amount"),
          ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(PaymentLines, "payment_lines"));

struct ZerovaDataRespJSON {
  std::string Code;
  // The total printed on the receipt.
  std::string TotalAmount;
  std::string Msg;
  std::string Id;
  std::string Vatresult;
  std::string Seq;
  // Completed in place for the receipt; its BillId is what the order's ddtd callback returns.
  VatResponseJSON Vatresponse;
};
ZK_RECORD(ZerovaDataRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(TotalAmount, "total_amount"),
          ZK_OMITEMPTY(Msg, "msg"), ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Vatresult, "vatresult"),
          ZK_OMITEMPTY(Seq, "seq"), ZK_FIELD(Vatresponse, "vatresponse"));

}  // namespace zk
