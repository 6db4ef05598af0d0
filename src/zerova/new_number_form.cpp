/*
 * Turns the form posted between the new-number pages into template values and a price. A page
 * binds the form first, since the other functions only read one already filled; its values then
 * reach the template through a table that maps each template name to a member of the form. The
 * same form supplies the fees, which are added up so that one bad amount spoils the whole sum.
 */
#include "zerova/new_number_form.hpp"

#include <map>
#include <stdexcept>

#include "core/amount.hpp"

namespace zk {
namespace {

using Form = ZerovaNewNumberContractForm;

// The names the templates know the form's values by; some values go by two names, as the pages
// were written at different times.
const std::map<std::string_view, std::string Form::*>& ContextNames() {
  // These are not always the posted names: the fee posted as "prod_installfee" goes out as
  // "prod_install_fee". NumberPrice and TotalAmount have no entry, so asking for them throws.
  static const std::map<std::string_view, std::string Form::*> names = {
      {"xypinfo", &Form::XypInfo},
      {"regno", &Form::RegNo},
      {"sim_no", &Form::SimNo},
      {"db_ref_no", &Form::DbRefNo},
      {"prodtype", &Form::ProdType},
      {"promo_number", &Form::PromoNumber},
      {"coupon_phone", &Form::CouponPhone},
      {"couponphone", &Form::CouponPhone},
      {"code", &Form::CouponCode},
      {"msisdn", &Form::Msisdn},
      {"ispromo", &Form::ISPromo},
      {"is_only_offer", &Form::IsOnlyOffer},
      {"register_max_limit", &Form::RegisterMaxLimit},
      {"offeredNumber", &Form::OfferedNumber},
      {"offerednumber", &Form::OfferedNumber},
      {"cardTypes", &Form::Card},
      {"promo_code", &Form::PromoCode},
      {"campaign_code", &Form::CampaignCode},
      {"is_required_free", &Form::IsRequiredFree},
      {"prod_install_fee", &Form::ProdInstallFee},
      {"prod_deposit_fee", &Form::ProdDepositFee},
      {"card_install_fee", &Form::CardInstallFee},
      {"card_deposit_fee", &Form::CardDepositFee},
      {"prod_cd", &Form::ProdCd},
      {"prod_name", &Form::ProdName},
      {"card_cd", &Form::CardCd},
      {"card_name", &Form::CardName},
      {"email", &Form::Email},
      {"other_name", &Form::OtherName},
      {"other_phone", &Form::OtherPhone},
      {"signature_data", &Form::SignatureData},
  };
  return names;
}

}  // namespace

std::optional<Form> BindNewNumberForm(http::Context& c) {
  Form form;
  if (auto error = c.bind_form(form)) {
    c.text(*error, 500);
    return std::nullopt;
  }
  return form;
}

Json NewNumberContext(const Form& form, const std::vector<std::string_view>& names) {
  Json data = Json::object();
  for (const std::string_view name : names) {
    if (name == "prodtype_pps")
      data[std::string(name)] = kProdTypePps;
    else
      data[std::string(name)] = form.*ContextNames().at(name);
  }
  return data;
}

std::optional<std::int64_t> SumFees(const std::vector<std::string_view>& fees) {
  std::int64_t total = 0;
  for (const std::string_view fee : fees) {
    const std::int64_t value = ParseAmount(fee);
    // Each value is tested on its own, or "-500" could hide behind "2000" as 1500. "5000", "" and
    // "2000" give 7000.
    if (value < 0 || __builtin_add_overflow(total, value, &total)) return std::nullopt;
  }
  return total;
}

std::int64_t FeeTotal(const Form& form) {
  // TotalAmount as posted is not read; the sum is made anew from its parts.
  return SumFees({form.ProdInstallFee, form.ProdDepositFee, form.CardInstallFee,
                  form.CardDepositFee, form.NumberPrice})
      .value_or(0);
}

}  // namespace zk
