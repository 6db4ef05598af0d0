// The form a search page posts to its transaction page (top-ups, packages, tourist and IP-phone
// numbers), and what the transaction pages make of it.
#pragma once

#include <optional>
#include <string>

#include "core/record.hpp"
#include "http/context.hpp"

namespace zk {

// The hidden form a search page posts to its transaction page.
struct ZerovaUnitForm {
  std::string ProductId;
  std::string PhoneId;
  std::string Phone;
  std::string Amount;
  std::string DbRefNo;
  std::string Action;  // "unit-charge" or "dealer-charge" on the top-up pages
  std::string EntrNo;
};
ZK_RECORD(ZerovaUnitForm, ZK_FIELD(ProductId, "product_id"), ZK_FIELD(PhoneId, "phone_id"),
          ZK_FIELD(Phone, "phone"), ZK_FIELD(Amount, "amount"), ZK_FIELD(DbRefNo, "db_ref_no"),
          ZK_FIELD(Action, "action"), ZK_FIELD(EntrNo, "entrno"));

// Binds the posted form. A form that cannot be bound is answered 500 with the binder's text, and
// nothing is returned.
std::optional<ZerovaUnitForm> BindUnitForm(http::Context& c);

// What a transaction page shows and carries on: phone, amount, db_ref_no, entrno and glTour.
Json UnitTransactionData(const ZerovaUnitForm& form);

}  // namespace zk
