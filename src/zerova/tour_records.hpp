// What the tourist SIM pages exchange with the operator: the offers of a tourist or expat product,
// the number reserved for the visitor, and the form the purchase page is posted.
#pragma once

#include <string>
#include <vector>

#include "core/record.hpp"
#include "zerova/new_number_records.hpp"

namespace zk {

// The start page's form; the page reads it back as tour_type.
struct TourSimType {
  std::string TourType;
};
ZK_RECORD(TourSimType, ZK_FIELD(TourType, "tour_type"));

struct TourSimProductsReqJSON {
  std::string Cmd;
  std::string Prodcd;
  std::string Id;
};
ZK_RECORD(TourSimProductsReqJSON, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Prodcd, "prodcd"),
          ZK_FIELD(Id, "id"));

// A tourist offer's description holds what a new number's card description holds.
using TourNewCardDescr = ZerovaNewCardDescr;

struct TourSimCard {
  std::string Installfee;  // the offer's price
  std::string Depositfee;
  std::string CardCd;
  std::string CardName;
  std::string CardGroup;
  std::string IsPromo;
  std::string Descr;  // a JSON text
  TourNewCardDescr DescrJson;
};
ZK_RECORD(TourSimCard, ZK_FIELD(Installfee, "installfee"), ZK_FIELD(Depositfee, "depositfee"),
          ZK_FIELD(CardCd, "card_cd"), ZK_FIELD(CardName, "card_name"),
          ZK_FIELD(CardGroup, "card_group"), ZK_FIELD(IsPromo, "is_promo"),
          ZK_FIELD(Descr, "descr"), ZK_FIELD(DescrJson, "descr_json"));

struct TourSimProductsRespJSON {
  std::string Code;
  std::string Id;
  std::vector<TourSimCard> Cards;
};
ZK_RECORD(TourSimProductsRespJSON, ZK_FIELD(Code, "code"), ZK_FIELD(Id, "id"),
          ZK_OMITEMPTY(Cards, "cards"));

struct ZerovaTourSimNumberReq {
  std::string Cmd;
  std::string Id;
};
ZK_RECORD(ZerovaTourSimNumberReq, ZK_FIELD(Cmd, "cmd"), ZK_FIELD(Id, "id"));

struct ZerovaTourSimNumberResp {
  std::string Msisdn;  // the number reserved for the visitor
  std::string Code;
  std::string Id;
};
ZK_RECORD(ZerovaTourSimNumberResp, ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(Code, "code"),
          ZK_FIELD(Id, "id"));

// Carried from the offer page to the purchase page.
struct ZerovaTourSimForm {
  std::string Msisdn;
  std::string CardCd;
  std::string InstallFee;
  std::string SimNo;  // the IMSI of the SIM waiting in the dispenser
  std::string DbRefNo;
  std::string ProdID;
};
ZK_RECORD(ZerovaTourSimForm, ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(CardCd, "card_cd"),
          ZK_FIELD(InstallFee, "install_fee"), ZK_FIELD(SimNo, "sim_no"),
          ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(ProdID, "prod_id"));

}  // namespace zk
