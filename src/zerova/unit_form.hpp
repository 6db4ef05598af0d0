// The transaction pages that a search page reaches by posting ZerovaUnitForm.
#pragma once

#include <optional>

#include "core/record.hpp"
#include "http/context.hpp"
#include "zerova/payment_records.hpp"

namespace zk {

// Binds the posted form. A form that cannot be bound is answered 500 with the binder's text, and
// nothing is returned.
std::optional<ZerovaUnitForm> BindUnitForm(http::Context& c);

// What a transaction page shows and carries on: phone, amount, db_ref_no, entrno and glTour.
Json UnitTransactionData(const ZerovaUnitForm& form);

}  // namespace zk
