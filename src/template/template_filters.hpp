#pragma once

#include <cstddef>

#include "template/template_nodes.hpp"

namespace zk::tmpl {

// Registers the built-in filters. Those that can build large values refuse to go beyond
// max_size characters or items (TemplateLimits::max_size).
void AddBuiltinFilters(Registry& registry, std::size_t max_size);

}  // namespace zk::tmpl
