#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "template/template_nodes.hpp"

namespace zk::tmpl {

// Parses template text into a node tree; filters and function tags are resolved against the
// registry, which must outlive the result. Throws TemplateError naming the template and line.
std::shared_ptr<const Template> ParseTemplate(std::string name, std::string source,
                                              const Registry& registry);

// Names that registered function tags may not take.
bool IsBuiltinTag(std::string_view name);

}  // namespace zk::tmpl
