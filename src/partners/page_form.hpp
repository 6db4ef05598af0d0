// The form a partner page posts to the next one.
#pragma once

#include <optional>

#include "http/context.hpp"
#include "log/log.hpp"

namespace zk {

// Binds the posted form. One that cannot be bound is logged and answered 500 with the binder's
// text; nothing is rendered and nothing is returned.
template <class Form>
std::optional<Form> BindPageForm(http::Context& c) {
  Form form;
  if (auto error = c.bind_form(form)) {
    StdLog("error : %s", error->c_str());
    c.text(*error, 500);
    return std::nullopt;
  }
  return form;
}

}  // namespace zk
