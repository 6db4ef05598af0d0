/*
 * Binds the form posted to a transaction page and picks out the template data.
 */
#include "zerova/unit_form.hpp"

#include "core/globals.hpp"

namespace zk {

std::optional<ZerovaUnitForm> BindUnitForm(http::Context& c) {
  ZerovaUnitForm form;
  if (auto error = c.bind_form(form)) {
    c.text(*error, 500);
    return std::nullopt;
  }
  return form;
}

Json UnitTransactionData(const ZerovaUnitForm& form) {
  // Leaves out product_id, phone_id and action; a page that needs them builds its own data.
  return {{"phone", form.Phone},
          {"amount", form.Amount},
          {"db_ref_no", form.DbRefNo},
          {"entrno", form.EntrNo},
          {"glTour", Startup()->Tour}};
}

}  // namespace zk
