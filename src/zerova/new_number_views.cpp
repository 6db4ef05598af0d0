/*
 * Serves the pages and checks a customer passes through to take a new number. A page handler binds
 * the posted form, asks the operator when it needs products, cards or a price, and renders a
 * template from the form's values, so the customer's choices travel from page to page in the form.
 * Fees and prices received from the operator are also kept through QuotePrices under the form's
 * DbRefNo. The checks take a JSON body instead and answer with JSON. When a helper reports that an
 * operator call failed, it has already answered, so the handler only returns.
 */
#include "zerova/new_number_views.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/amount.hpp"
#include "core/db_ref.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"
#include "sale/amounts.hpp"
#include "zerova/descriptions.hpp"
#include "zerova/new_number_form.hpp"
#include "zerova/new_number_records.hpp"
#include "zerova/operator_relay.hpp"

namespace zk {
namespace {

// The operator's answer code for a product list that must reach the page as it came.
constexpr const char* kProductsToPage = "999";
// Compared as text, leading zeros included, so it cannot be swapped for a number.
constexpr const char* kOperatorSuccess = "000";
// Only the first rows of a search have no page before them.
constexpr std::int64_t kFirstPageRows = 30;

// What every contract page carries on.
const std::vector<std::string_view> kContractNames = {"promo_number",
                                                      "offeredNumber",
                                                      "ispromo",
                                                      "cardTypes",
                                                      "prod_cd",
                                                      "coupon_phone",
                                                      "promo_code",
                                                      "is_only_offer",
                                                      "register_max_limit",
                                                      "campaign_code",
                                                      "is_required_free",
                                                      "xypinfo",
                                                      "sim_no",
                                                      "msisdn",
                                                      "prodtype",
                                                      "regno",
                                                      "prod_install_fee",
                                                      "prod_deposit_fee",
                                                      "card_install_fee",
                                                      "card_deposit_fee",
                                                      "prod_name",
                                                      "card_cd",
                                                      "card_name",
                                                      "db_ref_no"};
// The contact details, once the customer has reached them.
const std::vector<std::string_view> kContactNames = {"couponphone", "code", "email", "other_name",
                                                     "other_phone"};

// Joins the contract fields, the constant product type and the contact details for the other-info
// and privacy pages. The two name lists share no entry: coupon_phone and couponphone, like
// promo_code and code, look alike but are separate keys.
Json ContractContext(const ZerovaNewNumberContractForm& form) {
  Json data = NewNumberContext(form, kContractNames);
  data["prodtype_pps"] = kProdTypePps;
  data.update(NewNumberContext(form, kContactNames));
  return data;
}

// "A,B" -> {"A", "B"}; "" -> {""}.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // Each piece ends just before a comma and the next one starts just after it, so "A,,B" gives
  // {"A", "", "B"}. Spaces are kept.
  for (std::size_t comma = text.find(','); comma != std::string::npos;
       comma = text.find(',', from)) {
    parts.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  // The rest after the last comma is added even when it is empty: "A," gives {"A", ""}. The result
  // therefore has at least one element.
  parts.push_back(text.substr(from));
  return parts;
}

// The paging arrows: a page before when the first row shown is past the first page, a page after
// when rows remain beyond the last one shown. The operator's own flags do not count.
void SetPagingFlags(ZerovaNumberSearchRespJSON& answer) {
  // Rows 31 to 60 of 75 give low 31 and high 60: 31 > 30 sets HasPrev and 75 > 60 sets HasNext.
  // Rows 1 to 30 of 30 clear both. With no rows both bounds stay 0, so HasPrev is false and
  // HasNext depends on Cnt being above 0.
  std::int64_t low = 0;
  std::int64_t high = 0;
  for (std::size_t i = 0; i < answer.Nums.size(); ++i) {
    const std::int64_t row = ParseAmount(answer.Nums[i].Rwnum);
    // The first row seeds low, because the starting 0 would win against every positive row number.
    // The rows need not come in order.
    low = i == 0 ? row : std::min(low, row);
    high = std::max(high, row);
  }
  answer.HasPrev = low > kFirstPageRows;
  answer.HasNext = answer.Cnt > high;
}

// Keeps the installation fee and deposit of each offer relayed to the page under its code.
template <class Offer>
void QuoteFees(const std::string& reference, const std::pair<const char*, const char*>& items,
               const std::vector<Offer>& offers, std::string Offer::*code) {
  // The member pointer picks the code, which lets one template serve products and cards. If two
  // offers share a code, the fees of the later one replace those of the earlier.
  std::map<std::string, std::string> install;
  std::map<std::string, std::string> deposit;
  for (const Offer& offer : offers) {
    install[offer.*code] = offer.Installfee;
    deposit[offer.*code] = offer.Depositfee;
  }
  // The first item takes the installation fees and the second the deposits, so callers must give
  // the pair in that order.
  QuotePrices(reference, items.first, install);
  QuotePrices(reference, items.second, deposit);
}

// The number's price. A client failure is answered with its error form and nothing is returned.
std::optional<ZerovaGetMsisdnRegPriceRespJSON> GetNumberPrice(
    http::Context& c, const ZerovaNewNumberContractForm& form) {
  // The values meet the record's fields by position; reordering fields of the same type would
  // change what is sent without a compile error.
  const ZerovaGetMsisdnRegPriceReqJSON command{"get-msisdn-reg-price", form.Msisdn, form.ProdCd,
                                               form.DbRefNo};
  ZerovaGetMsisdnRegPriceRespJSON price;
  // The page has its answer once this fails, so a caller that gets nothing back must not write
  // another.
  if (!SendOperatorCommand(c, command, price)) return std::nullopt;
  // There is one price for the number, not one for each offer, so the map holds a single entry.
  QuotePrices(form.DbRefNo, kNumberPrice, {{"", price.Amount}});
  return price;
}

}  // namespace

// ---- Number, package and card pages ----

void zerovaNewNumberView(http::Context& c) {
  const auto form = BindNewNumberForm(c);
  if (!form) return;
  c.render("zerova/new_number.html", NewNumberContext(*form, {"xypinfo", "sim_no", "regno"}));
}

// Asks the operator nothing: the promotion's terms arrive in the form and are handed to the
// template with the transaction reference.
void zerovaPromoNewNumberView(http::Context& c) {
  const auto form = BindNewNumberForm(c);
  if (!form) return;
  c.render("zerova/new_number_promo.html",
           NewNumberContext(*form, {"is_only_offer", "promo_number", "register_max_limit",
                                    "campaign_code", "is_required_free", "promo_code", "cardTypes",
                                    "ispromo", "xypinfo", "sim_no", "regno", "db_ref_no"}));
}

// Offers the packages for the chosen number. The answer's code decides between three outcomes: 999
// goes out as JSON, 000 renders the page with its products, and another code renders the page
// without a "products" entry.
void zerovaNewNumberPackageView(http::Context& c) {
  const auto form = BindNewNumberForm(c);
  if (!form) return;
  const ZerovaNuewNumberProductsReqJSON command{
      "newnumber-products", form->ProdType, form->Msisdn, form->RegNo, "", form->ISPromo, "",
      form->DbRefNo};
  ZerovaNuewNumberProductsRespJSON answer;
  if (!SendOperatorCommand(c, command, answer)) return;
  // Has to leave before the render below, since a request gets one answer and this one is JSON.
  if (answer.Code == kProductsToPage) return c.json(answer);

  Json data = NewNumberContext(
      *form, {"promo_number", "is_only_offer", "register_max_limit", "campaign_code",
              "is_required_free", "offerednumber", "promo_code", "cardTypes", "xypinfo", "sim_no",
              "ispromo", "msisdn", "regno", "prodtype_pps", "prodtype", "db_ref_no"});
  if (answer.Code == kOperatorSuccess) {
    QuoteFees(form->DbRefNo, {kProductInstallFee, kProductDeposit}, answer.Products,
              &ZerovaNumberProduct::ProdCd);
    // Works on the products in place, so it must run before encode copies them into the page data.
    DecodeDescriptions(answer.Products);
    data["products"] = encode(answer.Products);
  }
  c.render("zerova/new_number/package_select.html", data);
}

// Needs two operator answers, the cards and then the number's price. The price is fetched and kept
// before the cards' code is looked at, so a failed price exchange is what the page hears about
// even if the cards were refused too.
void zerovaNewNumberCardsView(http::Context& c) {
  const auto form = BindNewNumberForm(c);
  if (!form) return;
  ZerovaNuewNumberCardsReqJSON command;
  command.Cmd = "newnumber-cards";
  command.Prodcd = form->ProdCd;
  command.Msisdn = form->Msisdn;
  command.Ispromo = form->ISPromo;
  // The form holds the card types as one text: "A,B" is sent as two entries. An empty text is sent
  // as a list with one empty entry, not as an empty list.
  command.CardTypes = SplitCommas(form->Card);
  command.CampaignCode = form->CampaignCode;
  command.Id = form->DbRefNo;
  ZerovaNuewNumberCardsRespJSON cards;
  if (!SendOperatorCommand(c, command, cards)) return;
  const auto price = GetNumberPrice(c, *form);
  if (!price) return;
  if (cards.Code != kOperatorSuccess) return c.json(cards);

  Json data = NewNumberContext(*form, {"promo_number",     "is_only_offer",    "register_max_limit",
                                       "campaign_code",    "is_required_free", "offeredNumber",
                                       "ispromo",          "prod_cd",          "coupon_phone",
                                       "xypinfo",          "cardTypes",        "sim_no",
                                       "msisdn",           "prodtype",         "prod_install_fee",
                                       "prod_deposit_fee", "prod_name",        "db_ref_no",
                                       "prodtype_pps",     "promo_code"});
  // Parsed here, while the other-info page receives the same price as the operator wrote it, so
  // the two templates get different kinds of value.
  data["number_price"] = ParseAmount(price->Amount);
  QuoteFees(form->DbRefNo, {kCardInstallFee, kCardDeposit}, cards.Cards, &ZerovaNumberCard::CardCd);
  DecodeDescriptions(cards.Cards);
  data["cards"] = encode(cards.Cards);
  c.render("zerova/new_number/card_select.html", data);
}

// ---- Contract and payment pages ----

void zerovaNewNumberPersonalInfoView(http::Context& c) {
  const auto form = BindNewNumberForm(c);
  if (!form) return;
  Json data = NewNumberContext(*form, kContractNames);
  data["prodtype_pps"] = kProdTypePps;
  c.render("zerova/new_number/personal_info.html", data);
}

// Fetches the number's price anew instead of reading it from the form, which also quotes it again
// under the reference. The total is worked out from the form by FeeTotal.
void zerovaNewNumberOtherInfoView(http::Context& c) {
  const auto form = BindNewNumberForm(c);
  if (!form) return;
  const auto price = GetNumberPrice(c, *form);
  if (!price) return;
  Json data = ContractContext(*form);
  data["number_price"] = price->Amount;
  data["empty"] = "0";
  data["total_amount"] = FeeTotal(*form);
  c.render("zerova/new_number/other_info.html", data);
}

// Makes no operator call: the number's price is parsed from the form and the total comes from
// FeeTotal.
void zerovaNewNumberPirvacyPolicyView(http::Context& c) {
  const auto form = BindNewNumberForm(c);
  if (!form) return;
  Json data = ContractContext(*form);
  data["signature_data"] = form->SignatureData;
  data["number_price"] = ParseAmount(form->NumberPrice);
  data["total_amount"] = FeeTotal(*form);
  c.render("zerova/new_number/privacy_policy.html", data);
}

// Shows the price, the total and the signature as the form holds them, without GetNumberPrice or
// FeeTotal. The data resembles that of ContractContext, but sets no prodtype_pps and adds the Tour
// setting from Startup().
void zerovaNewNumberTransactionView(http::Context& c) {
  const auto form = BindNewNumberForm(c);
  if (!form) return;
  Json data = NewNumberContext(*form, kContractNames);
  data.update(NewNumberContext(*form, kContactNames));
  data["number_price"] = form->NumberPrice;
  data["total_amount"] = form->TotalAmount;
  data["signature_data"] = form->SignatureData;
  data["glTour"] = Startup()->Tour;
  c.render("zerova/new_number/new_number_transaction.html", data);
}

// ---- Checks ----

void ajaxNumberSearchView(http::Context& c) {
  ZerovaNumberSearchReqJSON search;
  if (auto error = c.decode_json(search)) return AnswerBodyError(c, *error);
  // Set after the decode, so these three replace whatever the body may have held.
  search.Type = "number";
  search.Action = "numsearch_new";
  search.Site = "zv";
  ZerovaNumberSearchRespJSON answer;
  // This call bypasses SendOperatorCommand, so a failure has to be turned into the error form
  // here.
  if (auto error = SendPOSTRequestZerova(encode(search).dump(), answer))
    return c.json(AppErrorToJSON(*error));
  // The page gets a reference even when the operator sent none; one that did come is kept.
  if (answer.Id.empty()) answer.Id = NewDbRefNo();
  // Has to follow the exchange, because it overwrites the HasPrev and HasNext that came with the
  // answer.
  SetPagingFlags(answer);
  c.json(answer);
}

// The page keeps its own reference, whatever the operator answers.
void ajaxCheckPromoCodeView(http::Context& c) {
  ZerovaCheckPromoReqJSON command;
  ZerovaCheckPromoRespJSON answer;
  // The order matters: the first call fills the command that the second sends. Whichever fails has
  // answered the page, and a failed read sends nothing to the operator.
  if (!ReadOperatorCommand(c, command, "newnumber-promocode", IdRule::DefaultToNow) ||
      !SendOperatorCommand(c, command, answer))
    return;
  // Taken from the command and not from the body, so a reference made by DefaultToNow reaches the
  // page as well.
  answer.Id = command.Id;
  c.json(answer);
}

// A new reference is made when the page sends none, but only the operator's answer can carry it
// back, since nothing is copied into it here.
void ajaxMsisdnCheckView(http::Context& c) {
  RelayOperatorCommand<ZerovaMsisdnReqJSON, ZerovaMsisdnRespJSON>(c, "newnumber-msisdncheck",
                                                                  IdRule::DefaultToNow);
}

// Reads one record and sends another: only the register number and the reference go on to the
// operator. The reference is passed as it came, also when empty.
void ajaxCheckUserDebitView(http::Context& c) {
  ZerovaInvoiceBaseReqJSON request;
  if (auto error = c.decode_json(request)) return AnswerBodyError(c, *error);
  const ZerovaCheckUserDebitReqJSON command{"check-user-debt", request.Regno, "", request.Id};
  ZerovaCheckUserDebitRespJSON answer;
  if (SendOperatorCommand(c, command, answer)) c.json(answer);
}

// Returns before the operator has replied; the answer is written later through the deferred
// context.
void ajaxCheckSimView(http::Context& c) {
  StdLog("***ajaxCheckSimView");
  RelayOperatorLookup<ZerovaCheckSimReqJSON, ZerovaCheckSimRespJSON>(c, "check-sim",
                                                                     IdRule::AsSent);
}

// Deferred like the SIM check. Unlike GetNumberPrice it passes the price on without quoting it
// under the reference.
void ajaxGetMsisdnRegPriceView(http::Context& c) {
  StdLog("***ajaxGetMsisdnRegPriceView");
  RelayOperatorLookup<ZerovaGetMsisdnRegPriceReqJSON, ZerovaGetMsisdnRegPriceRespJSON>(
      c, "get-msisdn-reg-price", IdRule::AsSent);
}

}  // namespace zk
