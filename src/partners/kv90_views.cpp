/*
 * Serves the IP-phone menu, top-up and new-number pages and the coupon check. The new-number pages
 * keep nothing in this code between requests: each binds the posted form and gives its template
 * the values the next page will need, so a value dropped from one page's data is lost to the later
 * ones. The package and card pages also ask the operator for a list before rendering. When binding
 * or the operator call fails, the view returns without rendering its page.
 */
#include "partners/kv90_views.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "core/db_ref.hpp"
#include "core/globals.hpp"
#include "partners/kv90_records.hpp"
#include "partners/page_form.hpp"
#include "zerova/descriptions.hpp"
#include "zerova/new_number_form.hpp"
#include "zerova/operator_relay.hpp"
#include "zerova/unit_form.hpp"

namespace zk {
namespace {

using Form = KV90NewNumberContractForm;

// The operator's answer code for success. The package and card pages still render with any other
// code, but without their list.
constexpr const char* kOperatorSuccess = "000";
// Whatever type the form carried, the card page sells IP-phone numbers.
constexpr const char* kProdType = "kv90";

// The names the templates know the form's values by.
const std::vector<std::pair<std::string_view, std::string Form::*>> kContractValues = {
    {"xypinfo", &Form::XypInfo},
    {"msisdn", &Form::Msisdn},
    {"prodtype", &Form::ProdType},
    {"couponcode", &Form::CouponCode},
    {"prod_install_fee", &Form::ProdInstallFee},
    {"prod_deposit_fee", &Form::ProdDepositFee},
    {"card_install_fee", &Form::CardInstallFee},
    {"card_deposit_fee", &Form::CardDepositFee},
    {"prod_cd", &Form::ProdCd},
    {"number_amount", &Form::NumberAmount},
    {"grade", &Form::Grade},
    {"prod_name", &Form::ProdName},
    {"card_cd", &Form::CardCd},
    {"card_name", &Form::CardName},
    {"db_ref_no", &Form::DbRefNo},
};

// The values every contract page carries on.
Json ContractContext(const Form& form) {
  Json data = Json::object();
  // Each row pairs a template key with a pointer to a form member, and form.*member reads that
  // member from this form. A row added to the table therefore reaches the personal-info,
  // other-info and transaction pages at once; the package and card pages build their data by hand
  // and need their own entry.
  for (const auto& [name, member] : kContractValues) data[std::string(name)] = form.*member;
  return data;
}

// The contract context with the contact details the customer has given.
Json ContactContext(const Form& form) {
  Json data = ContractContext(form);
  // The contact details stay out of kContractValues because the personal-info page renders the
  // contract values alone.
  data["email"] = form.Email;
  data["other_name"] = form.OtherName;
  data["other_phone"] = form.OtherPhone;
  return data;
}

// Writes one line per pair, the name and the value parted by a space, so an empty value leaves
// just the name and a trailing space.
void PrintValues(const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) peers::print_line(name + " " + value);
}

}  // namespace

// ---- Menu and top-up ----

void kv90HomeView(http::Context& c) {
  peers::print_line("glVersion : " + std::string(glVersion));
  Json data = {{"current_version", std::string(glVersion)}};
  // The key exists only in test mode; otherwise the template gets the version alone.
  if (glIsTest.get() == "true") data["is_test"] = "true";
  c.render("kv90/home.html", data);
}

void kv90UnitView(http::Context& c) {
  peers::print_line("****Before view");
  c.render("kv90/unit.html", Json::object());
}

void kv90UnitTransactionView(http::Context& c) {
  if (const auto form = BindUnitForm(c))
    c.render("kv90/unit_transaction.html", UnitTransactionData(*form));
}

// ---- New number ----

void kv90NewNumberView(http::Context& c) {
  // This page hands on only the registry record; the package page is the first to read the number,
  // coupon and product type from the form.
  if (const auto form = BindPageForm<Form>(c))
    c.render("kv90/new_number.html", {{"xypinfo", form->XypInfo}});
}

void kv90NewNumberPackageSelectView(http::Context& c) {
  const auto form = BindPageForm<Form>(c);
  if (!form) return;
  // Filled by position: command word, product type, number, coupon and reference. The reference
  // goes out empty here; the form's own db_ref_no is only passed on to the template.
  const KV90NewNumberProductsReqJSON command{"newnumber-products", form->ProdType, form->Msisdn,
                                             form->CouponCode, ""};
  KV90NewNumberProductsRespJSON answer;
  // On false the view ends before any page data is built, so nothing below may count on running
  // after a failed call.
  if (!SendOperatorCommand(c, command, answer)) return;
  PrintValues({{"msisdn", form->Msisdn},
               {"couponcode", form->CouponCode},
               {"prodtype", form->ProdType},
               {"db_ref_no", form->DbRefNo}});
  // The template gets the form's own product type and, beside it, the constant kProdTypePps under
  // a separate key.
  Json data = {{"xypinfo", form->XypInfo},     {"msisdn", form->Msisdn},
               {"prod_cd", form->ProdCd},      {"couponcode", form->CouponCode},
               {"prodtype_pps", kProdTypePps}, {"prodtype", form->ProdType},
               {"db_ref_no", form->DbRefNo}};
  // The products key is missing, not an empty list, when the operator answers with another code.
  if (answer.Code == kOperatorSuccess) {
    // Works on the list in place, so it has to run before encode, which copies the descriptions
    // into the page data as they stand at that moment.
    DecodeDescriptions(answer.Products);
    data["products"] = encode(answer.Products);
  }
  c.render("kv90/new_number/package_select.html", data);
}

void kv90NewNumberCardSelectView(http::Context& c) {
  const auto form = BindPageForm<Form>(c);
  if (!form) return;
  ZerovaNuewNumberCardsReqJSON command;
  command.Cmd = "newnumber-cards";
  command.Prodcd = form->ProdCd;
  command.Msisdn = form->Msisdn;
  // The operator is asked with the type the form posted; kProdType takes its place only in the
  // page data below.
  command.Prodtype = form->ProdType;
  // Unlike the package request, this one carries the form's reference as its id.
  command.Id = form->DbRefNo;
  const std::string shown = encode(command).dump();
  peers::print_line("SendRequestZerovaAPI :");
  peers::print_line("\tCARDREQ: " + shown);
  ZerovaNuewNumberCardsRespJSON cards;
  if (!SendOperatorCommand(c, command, cards)) return;
  PrintValues({{"msisdn", form->Msisdn},
               {"couponcode", form->CouponCode},
               {"db_ref_no", form->DbRefNo},
               {"prodtype", form->ProdType},
               {"prod_install_fee", form->ProdInstallFee},
               {"prod_deposit_fee", form->ProdDepositFee},
               {"prod_cd", form->ProdCd},
               {"card_cd", form->CardCd},
               {"card_name", form->CardName},
               {"prod_name", form->ProdName}});
  // The card fees and the number's price are not in this data, as the customer has yet to choose a
  // card; the next page reads them from its own post.
  Json data = {{"xypinfo", form->XypInfo},
               {"msisdn", form->Msisdn},
               {"couponcode", form->CouponCode},
               {"prod_install_fee", form->ProdInstallFee},
               {"prod_deposit_fee", form->ProdDepositFee},
               {"prod_cd", form->ProdCd},
               {"card_cd", form->CardCd},
               {"card_name", form->CardName},
               {"prod_name", form->ProdName},
               {"db_ref_no", form->DbRefNo},
               {"prodtype", kProdType}};
  // As with the packages, the list is decoded before it is encoded, and the cards key is absent
  // when the code is not "000".
  if (cards.Code == kOperatorSuccess) {
    DecodeDescriptions(cards.Cards);
    data["cards"] = encode(cards.Cards);
  }
  c.render("kv90/new_number/card_select.html", data);
}

void kv90NewNumberPersonalInfoView(http::Context& c) {
  if (const auto form = BindPageForm<Form>(c))
    c.render("kv90/new_number/personal_info.html", ContractContext(*form));
}

void kv90NewNumberOtherInfoView(http::Context& c) {
  const auto form = BindPageForm<Form>(c);
  if (!form) return;
  Json data = ContactContext(*form);
  // Adds the five fees posted as text. For example, "10000", "5000", "0", "0" and "20000" give
  // 35000. When SumFees returns no value the template receives 0.
  data["total_amount"] = SumFees({form->ProdInstallFee, form->ProdDepositFee, form->CardInstallFee,
                                  form->CardDepositFee, form->NumberAmount})
                             .value_or(0);
  c.render("kv90/new_number/other_info.html", data);
}

void kv90NewNumberTransactionView(http::Context& c) {
  const auto form = BindPageForm<Form>(c);
  if (!form) return;
  Json data = ContactContext(*form);
  // Here the total is the posted text, whereas the other-info page supplies a computed number
  // under the same key.
  data["total_amount"] = form->TotalAmount;
  data["glTour"] = Startup()->Tour;
  c.render("kv90/new_number/kv90_newnumber_transaction.html", data);
}

// The page keeps its own reference, whatever the operator answers.
void kv90AjaxCouponCodeView(http::Context& c) {
  KV90CheckCouponReqJSON command;
  KV90CheckCouponRespJSON answer;
  // The order matters: the command must be read before it is sent, and the short circuit keeps a
  // command that could not be read from going to the operator.
  if (!ReadOperatorCommand(c, command, "check-coupon", IdRule::DefaultToNow) ||
      !SendOperatorCommand(c, command, answer))
    return;
  // Must follow the send, which fills the answer. command.Id is taken after the DefaultToNow rule
  // has been applied, so the page gets back the id that was sent with the command.
  answer.Id = command.Id;
  c.json(answer);
}

}  // namespace zk
