// The form a new number carries from page to page (number, product, card, promotion, the
// customer's state-registry record, contract details and the transaction reference), and what the
// pages make of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "http/context.hpp"
#include "sale/amounts.hpp"

namespace zk {

// The product type a prepaid number is sold under; the templates compare against it.
inline constexpr const char* kProdTypePps = "pps";

struct ZerovaNewNumberContractForm {
  std::string XypInfo;  // the state-registry record as JSON text
  std::string RegNo;
  std::string SimNo;  // the SIM's IMSI; empty when the SIM was not drawn first
  std::string DbRefNo;
  std::string ProdType;  // "ps", "pps" or "hybrid"
  std::string PromoNumber;
  std::string CouponPhone;
  std::string CouponCode;
  std::string Msisdn;
  std::string ISPromo;  // "Y" on the promotion-code path
  std::string IsOnlyOffer;
  std::string RegisterMaxLimit;
  std::string OfferedNumber;
  std::string Card;  // card types the promotion allows, joined with ","
  std::string PromoCode;
  std::string CampaignCode;
  std::string IsRequiredFree;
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
  std::string NumberPrice;
  std::string TotalAmount;
  std::string SignatureData;  // PNG data URL
};
ZK_RECORD(ZerovaNewNumberContractForm, ZK_FIELD(XypInfo, "xypinfo"), ZK_FIELD(RegNo, "regno"),
          ZK_FIELD(SimNo, "sim_no"), ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(ProdType, "prodtype"),
          ZK_FIELD(PromoNumber, "promo_number"), ZK_FIELD(CouponPhone, "couponphone"),
          ZK_FIELD(CouponCode, "code"), ZK_FIELD(Msisdn, "msisdn"), ZK_FIELD(ISPromo, "ispromo"),
          ZK_FIELD(IsOnlyOffer, "is_only_offer"), ZK_FIELD(RegisterMaxLimit, "register_max_limit"),
          ZK_FIELD(OfferedNumber, "offeredNumber"), ZK_FIELD(Card, "cardTypes"),
          ZK_FIELD(PromoCode, "promo_code"), ZK_FIELD(CampaignCode, "campaign_code"),
          ZK_FIELD(IsRequiredFree, "is_required_free"), ZK_FIELD(ProdInstallFee, "prod_installfee"),
          ZK_FIELD(ProdDepositFee, "prod_depositfee"), ZK_FIELD(CardInstallFee, "card_installfee"),
          ZK_FIELD(CardDepositFee, "card_depositfee"), ZK_FIELD(ProdCd, "prod_cd"),
          ZK_FIELD(ProdName, "prod_name"), ZK_FIELD(CardCd, "card_cd"),
          ZK_FIELD(CardName, "card_name"), ZK_FIELD(Email, "email"),
          ZK_FIELD(OtherName, "other_name"), ZK_FIELD(OtherPhone, "other_phone"),
          ZK_FIELD(NumberPrice, "number_price"), ZK_FIELD(TotalAmount, "total_amount"),
          ZK_FIELD(SignatureData, "signature_data"));

// Binds the posted form. A form that cannot be bound is answered 500 with the binder's text, and
// nothing is returned.
std::optional<ZerovaNewNumberContractForm> BindNewNumberForm(http::Context& c);

// The template context of a page: each named value taken from the form (for example "xypinfo",
// "cardTypes" from Card, "coupon_phone" from CouponPhone), plus "prodtype_pps" when asked for.
// Throws std::out_of_range for a name the form does not provide.
Json NewNumberContext(const ZerovaNewNumberContractForm& form,
                      const std::vector<std::string_view>& names);

// The sum of fees as the customer pays it: a fee that is empty or not a whole number counts 0.
// Nothing when a fee is negative or the sum does not fit 64 bits: such a price is not charged.
std::optional<std::int64_t> SumFees(const std::vector<std::string_view>& fees);

// The form's four fees and the number's price, summed as above; 0 for a sum that cannot be
// charged (the creation refuses it).
std::int64_t FeeTotal(const ZerovaNewNumberContractForm& form);

// The prices of a new number the pages relay (quoted items, see sale/amounts.hpp): each product's
// and each card's fees by code, and the number's own price.
inline constexpr const char* kProductInstallFee = "the product's installation fee";
inline constexpr const char* kProductDeposit = "the product's deposit";
inline constexpr const char* kCardInstallFee = "the card's installation fee";
inline constexpr const char* kCardDeposit = "the card's deposit";
inline constexpr const char* kNumberPrice = "the number's price";

// A number creation the customer pays for, and its total.
template <typename Request>
struct PaidCreation {
  Request req;
  std::int64_t total = 0;
};

// Reads a creation request, lets `prepare` set what the service always sends, and sums its four
// fees and the number's price, each empty (no such fee) or a plain whole number equal to what the
// operator quoted for the chosen product and card. Answers the page and returns nothing for a body
// that does not decode (400 with the decoder's text), fees that cannot be charged (the error form)
// and a free number, which `create_free` makes.
template <typename Request, typename Prepare, typename CreateFree>
std::optional<PaidCreation<Request>> ReadPaidCreation(http::Context& c, Prepare prepare,
                                                      CreateFree create_free) {
  PaidCreation<Request> paid;
  Request& req = paid.req;
  if (auto error = c.decode_json(req)) {
    c.text(*error, 400);
    return std::nullopt;
  }
  prepare(req);
  const auto fees = ReadPageAmounts(c, req.Id,
                                    {{req.ProdInstallfee, kProductInstallFee, req.Productid, true},
                                     {req.ProdDepositfee, kProductDeposit, req.Productid, true},
                                     {req.CardInstallfee, kCardInstallFee, req.Cardtype, true},
                                     {req.CardDepositfee, kCardDeposit, req.Cardtype, true},
                                     {req.Numberfee, kNumberPrice, "", true}});
  if (!fees) return std::nullopt;
  for (const std::int64_t fee : *fees) paid.total += fee;
  if (paid.total == 0) {
    create_free(c, req);
    return std::nullopt;
  }
  return paid;
}

}  // namespace zk
