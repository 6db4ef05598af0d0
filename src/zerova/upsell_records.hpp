// Records of a package upgrade: the forms of its pages, the operator's offer of larger products,
// and the upgrade command with its answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"

namespace zk {

// Posted by the number page to the product page.
struct ZerovaUpsellForm {
  std::string DbRefNo;
  std::string ProdID;  // the number's current product
  std::string ProdName;
  std::string Msisdn;
};
ZK_RECORD(ZerovaUpsellForm, ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(ProdID, "prod_id"),
          ZK_FIELD(ProdName, "prodname"), ZK_FIELD(Msisdn, "msisdn"));

// Posted by the product page to the payment page.
struct ZerovaUpsellDetailForm {
  std::string DbRefNo;
  std::string ProdName;  // the chosen product
  std::string Msisdn;
  std::string ProdCd;  // the chosen product
  std::string EntrNo;
  std::string ProdID;          // the current product
  std::string DiffDepositFee;  // the additional deposit to pay
};
ZK_RECORD(ZerovaUpsellDetailForm, ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(ProdName, "prodname"),
          ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(ProdCd, "prodcd"), ZK_FIELD(EntrNo, "entrno"),
          ZK_FIELD(ProdID, "prod_id"), ZK_FIELD(DiffDepositFee, "diff-deposit"));

struct ZerovaGetUpsellProdReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Id;
};
ZK_RECORD(ZerovaGetUpsellProdReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Id, "id"));

struct ZerovaUpsellProduct {
  std::string DataPackage;
  std::string Offnet;
  std::string Onnet;
  std::string Prodcd;
  std::string Prodname;
  std::string DiffDeposit;  // what moving to this product adds to the deposit
  std::string Deposit;      // the product's whole deposit
  std::string Rate;
};
ZK_RECORD(ZerovaUpsellProduct, ZK_FIELD(DataPackage, "data-package"), ZK_FIELD(Offnet, "offnet"),
          ZK_FIELD(Onnet, "onnet"), ZK_FIELD(Prodcd, "prodcd"), ZK_FIELD(Prodname, "prodname"),
          ZK_FIELD(DiffDeposit, "diff-deposit"), ZK_FIELD(Deposit, "deposit"),
          ZK_FIELD(Rate, "rate"));

struct ZerovaGetUpsellProdRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Prodcd;  // the current product's code
  std::string Entrno;
  std::vector<ZerovaUpsellProduct> Prods;
};
ZK_RECORD(ZerovaGetUpsellProdRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Prodcd, "prodcd"), ZK_OMITEMPTY(Entrno, "entrno"),
          ZK_OMITEMPTY(Prods, "prods"));

// The page's upgrade request, forwarded to the operator with "cmd" set and the payment attached.
struct ZerovaGetUpsellReqJSON {
  std::string Cmd;
  std::string Entrno;
  std::string Msisdn;
  std::string OldProdid;
  std::string NewProdid;
  std::string DepositAmount;  // what is charged
  std::string Amount;         // whether anything is charged
  std::string UpsellAmount;
  std::string Vatregno;
  std::string Vattype;
  std::string Id;
  std::vector<HlvSaleResponseJSON> PaymentLines;
  HlvSaleResponseJSON Saleresp;  // the paid QR sale on the QR path
};
ZK_RECORD(ZerovaGetUpsellReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_OMITEMPTY(Entrno, "entrno"),
          ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(OldProdid, "old_prodid"),
          ZK_FIELD(NewProdid, "new_prodid"), ZK_FIELD(DepositAmount, "deposit_amount"),
          ZK_FIELD(Amount, "amount"), ZK_FIELD(UpsellAmount, "upsell_amount"),
          ZK_FIELD(Vatregno, "vatregno"), ZK_FIELD(Vattype, "vattype"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(PaymentLines, "payment_lines"), ZK_FIELD(Saleresp, "saleresp"));

struct ZerovaGetUpsellRespJSON {
  std::string Id;
  std::string Code;
  std::string Entrno;
  std::string TotalAmount;
  std::string Msg;
  std::string Vatresult;
  bool HasTxn = false;  // a payment was taken
  VatResponseJSON Vatresponse;
  std::vector<HlvResponseJSON> BankTransactions;
};
ZK_RECORD(ZerovaGetUpsellRespJSON, ZK_FIELD(Id, "id"), ZK_FIELD(Code, "code"),
          ZK_OMITEMPTY(Entrno, "entrno"), ZK_OMITEMPTY(TotalAmount, "total_amount"),
          ZK_OMITEMPTY(Msg, "msg"), ZK_OMITEMPTY(Vatresult, "vatresult"),
          ZK_OMITEMPTY(HasTxn, "has_txn"), ZK_FIELD(Vatresponse, "vatresponse"),
          ZK_OMITEMPTY(BankTransactions, "bankTransactions"));

}  // namespace zk
