/*
 * Serves the IPTV bill payment pages and their subscriber search. The detail and transaction pages
 * rebuild their data from the posted form through PageData, while the search relays a command to
 * the operator and returns its answer as JSON.
 */
#include "partners/lumivo_views.hpp"

#include "core/globals.hpp"
#include "partners/lumivo_records.hpp"
#include "partners/page_form.hpp"
#include "zerova/operator_relay.hpp"

namespace zk {
namespace {

// Shared by the detail and transaction pages, so a key added here reaches both.
Json PageData(const LumivoUnitFrom& form) {
  return {{"phone", form.Phone},
          {"amount", form.Amount},
          {"db_ref_no", form.DbRefNo},
          {"package", form.Package},
          {"subid", form.Subid}};
}

}  // namespace

void lumivoPaymentView(http::Context& c) {
  c.render("lumivo/payment.html", Json::object());
}

void lumivoPaymentDetailView(http::Context& c) {
  if (auto form = BindPageForm<LumivoUnitFrom>(c))
    c.render("lumivo/payment_detail.html", PageData(*form));
}

void lumivoPaymentTransactionView(http::Context& c) {
  auto form = BindPageForm<LumivoUnitFrom>(c);
  if (!form) return;
  Json data = PageData(*form);
  data["glTour"] = Startup()->Tour;
  c.render("lumivo/payment_transaction.html", data);
}

void lumivoAjaxSearch(http::Context& c) {
  LumivoSearchReqJSON command;
  LumivoSearchRespJSON answer;
  if (!ReadOperatorCommand(c, command, "search-lumivo", IdRule::DefaultToNow) ||
      !SendOperatorCommand(c, command, answer))
    return;
  // Replaces the operator's id with the one the command carried, so it has to come after the send.
  answer.Id = command.Id;
  c.json(answer);
}

}  // namespace zk
