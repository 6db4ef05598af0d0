#pragma once

#include <functional>
#include <memory>
#include <string>

#include "template/template_nodes.hpp"

namespace zk::tmpl {

// A parsed template by name; null when there is none.
using TemplateSource = std::function<std::shared_ptr<const Template>(const std::string& name)>;

// Renders t, with its parents and includes fetched through load, appending to out.
void Render(std::shared_ptr<const Template> t, const Json& context, const TemplateSource& load,
            const TemplateLimits& limits, std::string& out);

}  // namespace zk::tmpl
