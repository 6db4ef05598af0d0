// Records of the IP-phone service: the form a new number carries between its pages, the coupon
// check, the product list and the creation of the number. Number search, card list and top-up are
// the operator's own.
#pragma once

#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"
#include "zerova/new_number_records.hpp"

namespace zk {

// Every value is text, fees included, so a page can hand on what it received without converting
// it. Numbers are needed only for the total on the other-info page.
struct KV90NewNumberContractForm {
  std::string XypInfo;  // the state-registry record as JSON text
  std::string DbRefNo;
  std::string ProdType;
  std::string CouponCode;
  std::string Msisdn;
  // The four install and deposit fees below, together with NumberAmount, are the terms of that
  // total. A further fee needs its own member here and its own entry in the SumFees call of
  // kv90NewNumberOtherInfoView.
  std::string ProdInstallFee;
  std::string ProdDepositFee;
  std::string CardInstallFee;
  std::string CardDepositFee;
  std::string ProdCd;
  std::string ProdName;
  std::string CardCd;
  std::string CardName;
  std::string Email;
  std::string OtherName;
  std::string OtherPhone;
  std::string Grade;         // the number's grade from the card list
  std::string NumberAmount;  // the number's price
  // The other-info page gives its template the computed sum under the key total_amount; the
  // transaction page reads this member as posted and does not add the fees again.
  std::string TotalAmount;
};
// These are the keys the pages post, and some differ from the keys the templates receive: the form
// posts prod_installfee and amount, while kContractValues hands out prod_install_fee and
// number_amount. Renaming one side does not rename the other.
ZK_RECORD(KV90NewNumberContractForm, ZK_FIELD(XypInfo, "xypinfo"), ZK_FIELD(DbRefNo, "db_ref_no"),
          ZK_FIELD(ProdType, "prodtype"), ZK_FIELD(CouponCode, "couponcode"),
          ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(ProdInstallFee, "prod_installfee"),
          ZK_FIELD(ProdDepositFee, "prod_depositfee"), ZK_FIELD(CardInstallFee, "card_installfee"),
          ZK_FIELD(CardDepositFee, "card_depositfee"), ZK_FIELD(ProdCd, "prod_cd"),
          ZK_FIELD(ProdName, "prod_name"), ZK_FIELD(CardCd, "card_cd"),
          ZK_FIELD(CardName, "card_name"), ZK_FIELD(Email, "email"),
          ZK_FIELD(OtherName, "other_name"), ZK_FIELD(OtherPhone, "other_phone"),
          ZK_FIELD(Grade, "grade"), ZK_FIELD(NumberAmount, "amount"),
          ZK_FIELD(TotalAmount, "total_amount"));

struct KV90CheckCouponReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Couponcode;
  // kv90AjaxCouponCodeView copies this reference over the one in the operator's answer.
  std::string Id;
};
ZK_RECORD(KV90CheckCouponReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Couponcode, "couponcode"), ZK_FIELD(Id, "id"));

struct KV90CheckCouponRespJSON {
  std::string Code;
  std::string Msisdn;
  std::string Msg;
  std::string Id;
};
ZK_RECORD(KV90CheckCouponRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Msg, "msg"), ZK_FIELD(Id, "id"));

// The package page fills this record by position, and all members are strings, so reordering them
// would still compile but put values under the wrong keys.
struct KV90NewNumberProductsReqJSON {
  std::string Cmd;
  std::string Prodtype;
  std::string Msisdn;
  std::string Couponcode;
  std::string Id;
};
ZK_RECORD(KV90NewNumberProductsReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Prodtype, "prodtype"),
          ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Couponcode, "couponcode"), ZK_FIELD(Id, "id"));

struct KV90NewNumberProductsRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  // Read only when Code is "000"; with another code the package page is rendered without a product
  // list.
  std::vector<ZerovaNumberProduct> Products;
};
ZK_RECORD(KV90NewNumberProductsRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Products, "products"));

// Serves both as the body the page posts and as the command sent to the operator. On the paid
// paths CreationOrder sends a copy with the sale added; the free path sends the record as read.
struct KV90CreateNewNumberReqJSON {
  // The hook in ReadCreation sets this to "newnumber" and Isforeign to "N", so the page's own
  // values for the two do not count.
  std::string Cmd;
  std::string Id;
  std::string Msisdn;
  std::string Company;
  std::string Couponcode;
  std::string PrgName;
  std::string Regno;
  std::string Address;
  std::string Firstname;
  std::string Lastname;
  std::string Gender;
  std::string Grade;
  std::string Isforeign;
  std::string Productid;
  std::string Cardtype;
  std::string Numberfee;
  std::string ProdDepositfee;
  std::string CardDepositfee;
  std::string ProdInstallfee;
  std::string CardInstallfee;
  // The sale is appended to a copy of the request, so building the command again from the same
  // request does not pile up lines.
  std::vector<HlvSaleResponseJSON> PaymentLines;
  HlvSaleResponseJSON Saleresp;  // the paid QR sale on the QR path
  std::string Email;
  std::string Work;
  std::string OAddress;
  std::string OName;
  std::string OPhone;
  std::string MerchantName;
};
ZK_RECORD(KV90CreateNewNumberReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Company, "company"),
          ZK_OMITEMPTY(Couponcode, "couponcode"), ZK_FIELD(PrgName, "prg_name"),
          ZK_FIELD(Regno, "regno"), ZK_FIELD(Address, "address"), ZK_FIELD(Firstname, "firstname"),
          ZK_FIELD(Lastname, "lastname"), ZK_FIELD(Gender, "gender"), ZK_FIELD(Grade, "grade"),
          ZK_FIELD(Isforeign, "isforeign"), ZK_FIELD(Productid, "productid"),
          ZK_OMITEMPTY(Cardtype, "cardtype"), ZK_OMITEMPTY(Numberfee, "numberfee"),
          ZK_OMITEMPTY(ProdDepositfee, "prod_depositfee"),
          ZK_OMITEMPTY(CardDepositfee, "card_depositfee"),
          ZK_OMITEMPTY(ProdInstallfee, "prod_installfee"),
          ZK_OMITEMPTY(CardInstallfee, "card_installfee"),
          ZK_OMITEMPTY(PaymentLines, "payment_lines"), ZK_FIELD(Saleresp, "saleresp"),
          ZK_OMITEMPTY(Email, "email"), ZK_OMITEMPTY(Work, "work"),
          ZK_OMITEMPTY(OAddress, "o_address"), ZK_OMITEMPTY(OName, "o_name"),
          ZK_OMITEMPTY(OPhone, "o_phone"), ZK_OMITEMPTY(MerchantName, "merchant_name"));

struct KV90CreateNewNumberRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  // Set by the kiosk, not taken from the operator: CreateFree writes false and the completion step
  // of a paid order writes true over whatever the answer held.
  bool HasTxn = false;    // a payment was made
  std::string Vatresult;  // "000" when the VAT receipt was issued
  // For a free number CreateFree fills in the phone number, coupon code, kiosk and service names
  // and adds one blank bank transaction. For a paid one CompleteReceipt does the work from the
  // sale, and BillId is handed on through the order's ddtd.
  VatResponseJSON Vatresponse;
};
ZK_RECORD(KV90CreateNewNumberRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(HasTxn, "has_txn"), ZK_OMITEMPTY(Vatresult, "vatresult"),
          ZK_FIELD(Vatresponse, "vatresponse"));

}  // namespace zk
