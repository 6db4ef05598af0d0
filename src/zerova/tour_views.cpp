/*
 * Renders the tourist SIM screens and passes their two requests on to the operator. The tourist
 * and expat offer routes share RenderOffers, which picks the template from the kiosk mode and the
 * promos. The purchase and top-up pages get their values from the form posted by the page before,
 * so a value that is missing from the form is missing on the next page too. The locale and the
 * startup settings are shared state, read again on each request.
 */
#include "zerova/tour_views.hpp"

#include <string>
#include <vector>

#include "core/db_ref.hpp"
#include "core/globals.hpp"
#include "kiosk/home_views.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "zerova/descriptions.hpp"
#include "zerova/operator_relay.hpp"
#include "zerova/tour_records.hpp"
#include "zerova/unit_form.hpp"

namespace zk {
namespace {

// The offers page of a tourist kiosk; the standard kiosk has its own home on these routes.
void RenderOffers(http::Context& c, const char* page) {
  // Read once, so that the printed line and the page show the same locale even if it changes
  // meanwhile.
  const std::string locale = CurLocale.get();
  peers::print_line("CurLocale : " + locale);
  const std::vector<PromoJSON> promos = ReadPromos();
  // Held in a local, so that Tour and Mode come from the same settings.
  const auto startup = Startup();
  Json data = {{"current_version", std::string(glVersion)}, {"glTour", startup->Tour}};
  // In this mode the page argument is ignored: no promos gives "zerova/home.html", one or more
  // gives "home.html". The return comes before CurLocale and promos are added, so those templates
  // cannot count on either key.
  if (startup->Mode == KioskMode::Kiosk)
    return c.render(promos.empty() ? "zerova/home.html" : "home.html", data);
  data["CurLocale"] = locale;
  // Without promos the key is absent, not an empty list, and the template has to allow for that.
  if (!promos.empty()) data["promos"] = encode(promos);
  c.render(page, data);
}

}  // namespace

void toursimHomeView(http::Context& c) {
  TourSimType form;
  if (auto error = c.bind_form(form)) {
    // The text is passed as an argument to "%s", so a percent sign in it is not taken for a
    // format.
    StdLog("error : %s", error->c_str());
    return c.text(*error, 500);
  }
  c.render(
      "tour_sim/home.html",
      {{"glTour", Startup()->Tour}, {"tour_type", form.TourType}, {"CurLocale", CurLocale.get()}});
}

void kioskTourHomeView(http::Context& c) {
  RenderOffers(c, "tour_sim/tour_sim.html");
}

void kioskTourExpatView(http::Context& c) {
  RenderOffers(c, "tour_sim/tour_expat.html");
}

// The page reads the passport on the kiosk PC itself; passport_url tells it where the reader is.
void zerovaTourSimNumberTransactionView(http::Context& c) {
  ZerovaTourSimForm form;
  if (auto error = c.bind_form(form)) return c.text(*error, 500);
  // A reference the form brings is kept, so posting the form again stays under the same one; only
  // an empty field gets a new reference.
  if (form.DbRefNo.empty()) form.DbRefNo = NewDbRefNo();
  c.render("tour_sim/tour_number_transaction.html",
           {{"msisdn", form.Msisdn},
            {"card_cd", form.CardCd},
            {"install_fee", form.InstallFee},
            {"sim_no", form.SimNo},
            {"db_ref_no", form.DbRefNo},
            {"prod_id", form.ProdID},
            {"CurLocale", CurLocale.get()},
            {"glTour", Startup()->Tour},
            {"passport_url", peers::passport_reader_url()}});
}

void zerovaTourUnitTransactionView(http::Context& c) {
  const auto form = BindUnitForm(c);
  if (!form) return;
  // Built here and not with UnitTransactionData, which leaves out phone_id, product_id and
  // CurLocale. An empty db_ref_no is passed on as it is, unlike on the purchase page.
  c.render("tour_sim/unit_transaction.html", {{"phone", form->Phone},
                                              {"phone_id", form->PhoneId},
                                              {"amount", form->Amount},
                                              {"product_id", form->ProductId},
                                              {"db_ref_no", form->DbRefNo},
                                              {"entrno", form->EntrNo},
                                              {"CurLocale", CurLocale.get()},
                                              {"glTour", Startup()->Tour}});
}

// The offers answer under the page's reference, whatever reference the operator gave it.
void ajaxTourSimPackageView(http::Context& c) {
  StdLog("*** ajaxTourSimPackageView");
  TourSimProductsReqJSON command;
  if (!ReadOperatorCommand(c, command, "newnumber-cards", IdRule::DefaultToNow)) return;
  TourSimProductsRespJSON answer;
  if (!SendOperatorCommand(c, command, answer)) return;
  // With "T1" in the command and "X9" in the answer, the page gets "T1"; an answer without an id
  // stays without one. The command's id is used, not the body's, because IdRule::DefaultToNow may
  // have filled it in.
  if (!answer.Id.empty()) answer.Id = command.Id;
  // The descriptions arrive as JSON text inside each card and must be decoded before the answer is
  // sent. Any other code goes to the page as it came.
  if (answer.Code == "000") DecodeDescriptions(answer.Cards);
  c.json(answer);
}

// Other keys the page sends (its product type) do not go to the operator.
void ajaxTourSimNumberView(http::Context& c) {
  // The request record declares only "cmd" and "id"; adding a field to it would let that key
  // through.
  RelayOperatorCommand<ZerovaTourSimNumberReq, ZerovaTourSimNumberResp>(c, "newnumber-get-tournum",
                                                                        IdRule::DefaultToNow);
}

}  // namespace zk
