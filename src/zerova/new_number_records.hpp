// Records of a new number: the free-number search, promotion codes, the debt and number checks,
// the operator's products and cards with their descriptions, the number's price, the SIM and owner
// checks, and the creation command with its answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/sale_records.hpp"
#include "core/vat_records.hpp"

namespace zk {

// ---- Number search ----

struct ZerovaNumberSearchReqJSON {
  std::string Type;
  std::string Action;
  std::string Number;  // the digit pattern, "*" for any digit
  std::string Prefix;
  std::string Wishtype;  // "premium", "smart" or "hybrid"
  std::string Ptype;     // "basic", "nice", "silver" or "gold"
  std::string Page;
  std::string Site;
};
ZK_RECORD(ZerovaNumberSearchReqJSON, ZK_OMITEMPTY(Type, "type"), ZK_OMITEMPTY(Action, "action"),
          ZK_FIELD(Number, "number"), ZK_OMITEMPTY(Prefix, "prefix"),
          ZK_FIELD(Wishtype, "wishtype"), ZK_FIELD(Ptype, "ptype"), ZK_FIELD(Page, "page"),
          ZK_OMITEMPTY(Site, "site"));

// One found number. Both keys are in capitals, unlike those of the other records here, and must
// stay so to match the answer.
struct SearchNumDetail {
  std::string Min;
  std::string Rwnum;  // row number in the whole result, decimal text
};
ZK_RECORD(SearchNumDetail, ZK_OMITEMPTY(Min, "MIN"), ZK_OMITEMPTY(Rwnum, "RWNUM"));

struct ZerovaNumberSearchRespJSON {
  std::string Id;
  // Cnt counts the whole search, not the entries of Nums, so a loop over Nums must end at
  // Nums.size(). The integers and flags have initialisers because a local record would otherwise
  // start with indeterminate values; the strings start empty by themselves.
  std::int64_t Cnt = 0;  // numbers found in all
  std::int64_t Pagesize = 0;
  std::vector<SearchNumDetail> Nums;
  bool HasPrev = false;
  bool HasNext = false;
};
ZK_RECORD(ZerovaNumberSearchRespJSON, ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Cnt, "cnt"),
          ZK_OMITEMPTY(Pagesize, "pagesize"), ZK_OMITEMPTY(Nums, "nums"),
          ZK_OMITEMPTY(HasPrev, "has_prev"), ZK_OMITEMPTY(HasNext, "has_next"));

// ---- Promotion codes ----

struct ZerovaCheckPromoReqJSON {
  std::string Cmd;
  std::string Msisdn;  // the number the code was sent to
  std::string Code;
  std::string Id;
};
ZK_RECORD(ZerovaCheckPromoReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Code, "code"), ZK_FIELD(Id, "id"));

// A card as the promotion check lists it under a product; the card list answer uses
// ZerovaNumberCard instead. Cards, Products and the result record refer to one another by type, so
// they must stay declared in this order.
struct Cards {
  std::string Installfee;
  std::string Descr;
  std::string CardCd;
  std::string CardGroup;
  std::string CardName;
  std::string Depositfee;
  std::string IsPromo;
};
ZK_RECORD(Cards, ZK_FIELD(Installfee, "installfee"), ZK_FIELD(Descr, "descr"),
          ZK_FIELD(CardCd, "card_cd"), ZK_FIELD(CardGroup, "card_group"),
          ZK_FIELD(CardName, "card_name"), ZK_FIELD(Depositfee, "depositfee"),
          ZK_FIELD(IsPromo, "is_promo"));

struct Products {
  std::string Installfee;
  std::string Descr;
  std::string ProdCd;
  std::string Depositfee;
  std::string ProdName;
  // The member is not called Cards, though its key is "cards": a member of that name would clash
  // with the type used in its own declaration.
  std::vector<Cards> CardList;
};
ZK_RECORD(Products, ZK_FIELD(Installfee, "installfee"), ZK_FIELD(Descr, "descr"),
          ZK_FIELD(ProdCd, "prod_cd"), ZK_FIELD(Depositfee, "depositfee"),
          ZK_FIELD(ProdName, "prod_name"), ZK_FIELD(CardList, "cards"));

struct ZerovaCheckPromoResultJSON {
  // The form carries these as one text in Card, joined with ",": the types "A" and "B" go on as
  // "A,B".
  std::vector<std::string> CardTypes;  // the card types the promotion may be taken with
  std::string IsRequiredFree;
  std::string OfferedNumber;
  std::string IsOnlyOffer;
  std::string RegisterMaxLimit;
  std::string CampaignCode;
  std::vector<Products> ProductList;
};
ZK_RECORD(ZerovaCheckPromoResultJSON, ZK_FIELD(CardTypes, "cardTypes"),
          ZK_FIELD(IsRequiredFree, "is_required_free"), ZK_FIELD(OfferedNumber, "offeredNumber"),
          ZK_FIELD(IsOnlyOffer, "is_only_offer"), ZK_FIELD(RegisterMaxLimit, "register_max_limit"),
          ZK_FIELD(CampaignCode, "campaignCode"), ZK_FIELD(ProductList, "products"));

struct ZerovaCheckPromoRespJSON {
  std::string Code;
  ZerovaCheckPromoResultJSON Result;
  std::string Id;
};
ZK_RECORD(ZerovaCheckPromoRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Result, "result"),
          ZK_FIELD(Id, "id"));

// ---- Number and debt checks ----

struct ZerovaMsisdnReqJSON {
  // Cmd comes second here, while the other records with a Cmd have it first. All three members are
  // strings, so filling this one by position in the usual order would compile and swap the number
  // with the command.
  std::string Msisdn;
  std::string Cmd;
  std::string Id;
};
ZK_RECORD(ZerovaMsisdnReqJSON, ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Cmd, "cmd"),
          ZK_FIELD(Id, "id"));

struct ZerovaMsisdnRespJSON {
  std::string Code;
  std::string Id;
  std::string Msg;
};
ZK_RECORD(ZerovaMsisdnRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Id, "id"), ZK_FIELD(Msg, "msg"));

// The page's debt check.
struct ZerovaInvoiceBaseReqJSON {
  std::string Msisdn;
  std::string Regno;
  std::string Id;
};
ZK_RECORD(ZerovaInvoiceBaseReqJSON, ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Regno, "regno"),
          ZK_FIELD(Id, "id"));

struct ZerovaCheckUserDebitReqJSON {
  std::string Cmd;
  std::string Regno;
  std::string Fingerprint;
  std::string Id;
};
ZK_RECORD(ZerovaCheckUserDebitReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Regno, "regno"),
          ZK_FIELD(Fingerprint, "fingerprint"), ZK_FIELD(Id, "id"));

struct ZerovaCheckUserDebitRespJSON {
  std::string Code;  // "000": the customer may buy a number
  std::string Msg;
  std::string Id;
  // Held as a JSON value of whatever shape arrives. The form carries the registry record as JSON
  // text in XypInfo, so it has to be written out as text on the way there.
  Json Xypinfo;
};
ZK_RECORD(ZerovaCheckUserDebitRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Xypinfo, "xypinfo"));

// ---- Products and cards ----

struct ZerovaNuewNumberProductsReqJSON {
  std::string Cmd;
  std::string Prodtype;
  std::string Msisdn;
  std::string Regno;
  std::string Couponphone;
  // Text here, but a bool in the answer below; the cards request spells its key "ispromo", without
  // the underscore.
  std::string IsPromo;
  std::string Couponcode;
  std::string Id;
};
ZK_RECORD(ZerovaNuewNumberProductsReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Prodtype, "prodtype"),
          ZK_FIELD(Msisdn, "msisdn"), ZK_OMITEMPTY(Regno, "regno"),
          ZK_OMITEMPTY(Couponphone, "couponphone"), ZK_FIELD(IsPromo, "is_promo"),
          ZK_OMITEMPTY(Couponcode, "couponcode"), ZK_FIELD(Id, "id"));

// What a product's "descr" text holds.
struct ZerovaProductDescr {
  std::string Call;
  std::string Data;
  std::string Sms;
  std::string Othercall;
  std::string Pkg;
  std::string Unit;
};
ZK_RECORD(ZerovaProductDescr, ZK_FIELD(Call, "call"), ZK_FIELD(Data, "data"), ZK_FIELD(Sms, "sms"),
          ZK_FIELD(Othercall, "othercall"), ZK_FIELD(Pkg, "pkg"), ZK_FIELD(Unit, "unit"));

struct ZerovaNumberProduct {
  std::string Installfee;
  std::string Depositfee;
  std::string ProdCd;
  std::string ProdName;
  std::string Descr;  // a JSON text
  // Nothing in the record keeps this in step with Descr: code that sets or changes Descr must also
  // decode it into DescrJson. A text {"call":"100","unit":"min"} gives Call "100" and Unit "min".
  ZerovaProductDescr DescrJson;
};
ZK_RECORD(ZerovaNumberProduct, ZK_FIELD(Installfee, "installfee"),
          ZK_FIELD(Depositfee, "depositfee"), ZK_FIELD(ProdCd, "prod_cd"),
          ZK_FIELD(ProdName, "prod_name"), ZK_FIELD(Descr, "descr"),
          ZK_FIELD(DescrJson, "descr_json"));

struct ZerovaNuewNumberProductsRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  bool IsPromo = false;
  // Inside this record the name Products means this list, not the promotion's type Products. Its
  // elements carry the decoded description and no card list.
  std::vector<ZerovaNumberProduct> Products;
};
ZK_RECORD(ZerovaNuewNumberProductsRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(IsPromo, "is_promo"),
          ZK_OMITEMPTY(Products, "products"));

struct ZerovaNuewNumberCardsReqJSON {
  std::string Cmd;
  std::string Prodcd;
  std::string Msisdn;
  std::string Ispromo;
  // An empty vector is not the same as no vector: it is a list that names no card type, so leave
  // this unset when there is no promotion list.
  std::optional<std::vector<std::string>> CardTypes;  // null where no promotion narrows them
  std::string CampaignCode;
  std::string Couponphone;
  std::string Couponcode;
  std::string Prodtype;
  std::string Id;
};
ZK_RECORD(ZerovaNuewNumberCardsReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Prodcd, "prodcd"),
          ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Ispromo, "ispromo"),
          ZK_FIELD(CardTypes, "cardTypes"), ZK_FIELD(CampaignCode, "campaignCode"),
          ZK_OMITEMPTY(Couponphone, "couponphone"), ZK_OMITEMPTY(Couponcode, "couponcode"),
          ZK_OMITEMPTY(Prodtype, "prodtype"), ZK_FIELD(Id, "id"));

// What a card's "descr" text holds.
struct ZerovaNewCardDescr {
  std::string Price;
  std::string Unit;
  std::string Days;
  std::string Call;
  std::string Data;
};
ZK_RECORD(ZerovaNewCardDescr, ZK_FIELD(Price, "price"), ZK_FIELD(Unit, "unit"),
          ZK_FIELD(Days, "days"), ZK_FIELD(Call, "call"), ZK_FIELD(Data, "data"));

struct ZerovaNumberCard {
  std::string Installfee;
  std::string Depositfee;
  std::string CardCd;
  std::string CardName;
  std::string Amount;
  std::string Grade;
  std::string Descr;  // a JSON text
  ZerovaNewCardDescr DescrJson;
};
ZK_RECORD(ZerovaNumberCard, ZK_FIELD(Installfee, "installfee"), ZK_FIELD(Depositfee, "depositfee"),
          ZK_FIELD(CardCd, "card_cd"), ZK_FIELD(CardName, "card_name"),
          ZK_OMITEMPTY(Amount, "amount"), ZK_OMITEMPTY(Grade, "grade"), ZK_FIELD(Descr, "descr"),
          ZK_FIELD(DescrJson, "descr_json"));

struct ZerovaNuewNumberCardsRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::vector<ZerovaNumberCard> Cards;
};
ZK_RECORD(ZerovaNuewNumberCardsRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_OMITEMPTY(Cards, "cards"));

// ---- The number's price ----

struct ZerovaGetMsisdnRegPriceReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string ProdCd;
  std::string Id;
};
ZK_RECORD(ZerovaGetMsisdnRegPriceReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(ProdCd, "prod_cd"), ZK_FIELD(Id, "id"));

struct ZerovaGetMsisdnRegPriceRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  // The creation request carries the number's price as Numberfee, which must be empty or a plain
  // whole number equal to the quoted price. "50000" is added to the four other fees; an empty one
  // adds 0.
  std::string Amount;  // whole tugrik; empty or not a number means free
  std::string Grade;
};
ZK_RECORD(ZerovaGetMsisdnRegPriceRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_FIELD(Amount, "amount"), ZK_FIELD(Grade, "grade"));

// ---- SIM and owner checks ----

struct ZerovaCheckSimReqJSON {
  std::string Cmd;
  // The form's "sim_no" is a different value: it holds the IMSI, which comes back in the answer's
  // Imsi.
  std::string Simno;  // the serial the dispenser read
  std::string Id;
};
ZK_RECORD(ZerovaCheckSimReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Simno, "simno"),
          ZK_FIELD(Id, "id"));

struct ZerovaCheckSimRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  std::string Imsi;
};
ZK_RECORD(ZerovaCheckSimRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_FIELD(Id, "id"), ZK_FIELD(Imsi, "imsi"));

// The page's owner check: the number, and the owner's fingerprint as a PNG image in Base64.
struct ZerovaCheckUserMsisdnBaseReqJSON {
  std::string Msisdn;
  // The page may send varying sizes: the owner check allows up to 1600 * 1600 = 2,560,000 pixels
  // and scales the scan to 310 by 310 before it goes into ZerovaXypReqJSON. Text that is not a
  // Base64 PNG ends the check before any command is sent.
  std::string Fingerprint;
  std::string Regno;
  std::string Id;
};
ZK_RECORD(ZerovaCheckUserMsisdnBaseReqJSON, ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Fingerprint, "fingerprint"), ZK_FIELD(Regno, "regno"), ZK_FIELD(Id, "id"));

// The owner check fills this by position, {"xyp", Regno, "", Id}, and sets Fingerprint afterwards.
// All four members are strings, so a change of their order would compile and send values under the
// wrong keys.
struct ZerovaXypReqJSON {
  std::string Cmd;
  std::string Regno;
  std::string Fingerprint;
  std::string Id;
};
ZK_RECORD(ZerovaXypReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Regno, "regno"),
          ZK_FIELD(Fingerprint, "fingerprint"), ZK_FIELD(Id, "id"));

// The registry's answer about the fingerprint, which decides how the owner check goes on. With any
// Code but "000" the check replaces Msg with its own text and answers the page with this record;
// with "000" it goes on to the ownership command and the page gets that answer instead.
struct ZerovaXypRespJSON {
  std::string Code;
  std::string Msg;
  std::string Id;
  Json Xypinfo;
};
ZK_RECORD(ZerovaXypRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(Xypinfo, "xypinfo"));

// Also filled by position, as command, number, register number and id, so the order of the members
// must not change on its own.
struct ZerovaCheckMsisdnUserReqJSON {
  std::string Cmd;
  std::string Msisdn;
  std::string Regno;
  std::string Id;
};
ZK_RECORD(ZerovaCheckMsisdnUserReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Msisdn, "msisdn"),
          ZK_FIELD(Regno, "regno"), ZK_FIELD(Id, "id"));

// The operator's word on ownership, passed on to the page. It is asked for only after the registry
// answered "000", so a refusal here concerns the number and not the fingerprint.
struct ZerovaCheckMsisdnUserRespJSON {
  std::string Code;
  std::string Msg;
};
ZK_RECORD(ZerovaCheckMsisdnUserRespJSON, ZK_FIELD(Code, "code"), ZK_OMITEMPTY(Msg, "msg"));

// ---- Creation ----

// The page's creation request; forwarded to the operator with "cmd" set and the payment attached.
struct ZerovaCreateNewNumberReqJSON {
  // Set to "newnumber" after the body is decoded, so a value sent by the page has no effect.
  std::string Cmd;
  std::string Id;
  std::string Msisdn;
  std::string CreateNumber;  // the receipt's service name on the tourist pages
  std::string Code;
  std::string PrgName;
  std::string Imsi;
  std::string Regno;
  std::string Vattype;
  std::string Ispromo;
  std::string PromoCode;
  std::string PromoBuy;
  std::string IsRequiredFree;
  std::string OfferedNumber;
  std::string IsOnlyOffer;
  std::string RegisterMaxLimit;
  std::string CampaignCode;
  std::string CardTypes;
  std::string FromMsisdn;
  std::string Couponphone;
  std::string Address;
  std::string Firstname;
  std::string Lastname;
  std::string Gender;
  // The product's two fees are checked against the operator's quotes under this code, and the
  // card's two under Cardtype; the number's price is checked without a code.
  std::string Productid;
  std::string Vatregno;
  std::string Cardtype;
  // The five amounts are text and may be empty. With Numberfee "5000", ProdInstallfee "10000",
  // ProdDepositfee "20000" and CardDepositfee "3000" the total is 38000, and the receipt gets
  // InstallFee "10000" and DepositFee "23000", the two deposits joined. If the five add up to 0,
  // the number is created without a sale.
  std::string Numberfee;
  std::string ProdDepositfee;
  std::string CardDepositfee;
  std::string ProdInstallfee;
  std::string CardInstallfee;
  // The sale is appended to a copy of the request when the command is built, so the request stays
  // as it was and building the command again does not add the sale twice.
  std::vector<HlvSaleResponseJSON> PaymentLines;
  HlvSaleResponseJSON Saleresp;  // the paid QR sale on the QR path
  std::string Email;
  std::string Work;
  std::string OAddress;
  std::string OName;
  std::string OPhone;
  std::string SignatureData;
  std::string Isforeign;
  std::string PassNum;
  std::string Nationality;
  std::string Birthday;
  std::string PassPic;
  std::string ExpiryDate;
  std::string Surname;
  std::string EngName;
};
ZK_RECORD(ZerovaCreateNewNumberReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Id, "id"),
          ZK_FIELD(Msisdn, "msisdn"), ZK_OMITEMPTY(CreateNumber, "create_number"),
          ZK_OMITEMPTY(Code, "code"), ZK_OMITEMPTY(PrgName, "prg_name"), ZK_OMITEMPTY(Imsi, "imsi"),
          ZK_FIELD(Regno, "regno"), ZK_FIELD(Vattype, "vattype"), ZK_OMITEMPTY(Ispromo, "ispromo"),
          ZK_OMITEMPTY(PromoCode, "promo_code"), ZK_OMITEMPTY(PromoBuy, "promo_buy"),
          ZK_FIELD(IsRequiredFree, "is_required_free"), ZK_FIELD(OfferedNumber, "offeredNumber"),
          ZK_FIELD(IsOnlyOffer, "is_only_offer"), ZK_FIELD(RegisterMaxLimit, "register_max_limit"),
          ZK_FIELD(CampaignCode, "campaignCode"), ZK_OMITEMPTY(CardTypes, "cardTypes"),
          ZK_OMITEMPTY(FromMsisdn, "from_msisdn"), ZK_OMITEMPTY(Couponphone, "couponphone"),
          ZK_FIELD(Address, "address"), ZK_FIELD(Firstname, "firstname"),
          ZK_FIELD(Lastname, "lastname"), ZK_FIELD(Gender, "gender"),
          ZK_FIELD(Productid, "productid"), ZK_FIELD(Vatregno, "vatregno"),
          ZK_OMITEMPTY(Cardtype, "cardtype"), ZK_OMITEMPTY(Numberfee, "numberfee"),
          ZK_OMITEMPTY(ProdDepositfee, "prod_depositfee"),
          ZK_OMITEMPTY(CardDepositfee, "card_depositfee"),
          ZK_OMITEMPTY(ProdInstallfee, "prod_installfee"),
          ZK_OMITEMPTY(CardInstallfee, "card_installfee"),
          ZK_OMITEMPTY(PaymentLines, "payment_lines"), ZK_FIELD(Saleresp, "saleresp"),
          ZK_FIELD(Email, "email"), ZK_FIELD(Work, "work"), ZK_FIELD(OAddress, "o_address"),
          ZK_FIELD(OName, "o_name"), ZK_FIELD(OPhone, "o_phone"),
          ZK_FIELD(SignatureData, "signature_data"), ZK_FIELD(Isforeign, "isforeign"),
          ZK_FIELD(PassNum, "pass_num"), ZK_FIELD(Nationality, "nationality"),
          ZK_FIELD(Birthday, "birthday"), ZK_FIELD(PassPic, "pass_pic"),
          ZK_FIELD(ExpiryDate, "expiry_date"), ZK_FIELD(Surname, "surname"),
          ZK_FIELD(EngName, "eng_name"));

struct ZerovaCreateNewNumberRespJSON {
  std::string Code;
  std::string TotalAmount;
  std::string Msg;
  std::string Id;
  // Set by the kiosk whatever the answer said: true when a paid creation is completed, false on
  // the free path.
  bool HasTxn = false;    // a payment was made
  std::string Vatresult;  // "000" when the VAT receipt was issued
  // The kiosk completes this on both paths. The free one sets the phone number, code, kiosk name,
  // service and one blank bank transaction; the paid one builds it from the sale's response, then
  // adds the installation fee and, when above 0, the deposit.
  VatResponseJSON Vatresponse;
};
ZK_RECORD(ZerovaCreateNewNumberRespJSON, ZK_FIELD(Code, "code"),
          ZK_OMITEMPTY(TotalAmount, "total_amount"), ZK_OMITEMPTY(Msg, "msg"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(HasTxn, "has_txn"), ZK_OMITEMPTY(Vatresult, "vatresult"),
          ZK_FIELD(Vatresponse, "vatresponse"));

}  // namespace zk
