#include "template/template.hpp"

#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "template/template_filters.hpp"
#include "template/template_parse.hpp"
#include "template/template_render.hpp"

namespace zk {

struct TemplateEngine::Impl {
  Loader loader;
  TemplateLimits limits;
  tmpl::Registry registry;
  // Parsed templates by name, each valid while the loader returns the same text.
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const tmpl::Template>> cache;

  // Reads the template afresh and parses it unless its text is unchanged since the last time.
  std::shared_ptr<const tmpl::Template> Load(const std::string& name) {
    std::optional<std::string> text = loader(name);
    if (!text) return nullptr;
    {
      std::shared_lock lock(mutex);
      if (auto it = cache.find(name); it != cache.end() && it->second->source == *text)
        return it->second;
    }
    auto parsed = tmpl::ParseTemplate(name, std::move(*text), registry);
    std::unique_lock lock(mutex);
    cache.insert_or_assign(name, parsed);
    return parsed;
  }
};

TemplateEngine::TemplateEngine(Loader loader, TemplateLimits limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->loader = std::move(loader);
  impl_->limits = limits;
  tmpl::AddBuiltinFilters(impl_->registry, limits.max_size);
}

TemplateEngine::~TemplateEngine() = default;
TemplateEngine::TemplateEngine(TemplateEngine&&) noexcept = default;
TemplateEngine& TemplateEngine::operator=(TemplateEngine&&) noexcept = default;

void TemplateEngine::AddFilter(std::string name, Filter f, FilterOptions options) {
  impl_->registry.filters[std::move(name)] = {std::move(f), options, tmpl::Special::kNone};
}

void TemplateEngine::AddFunction(std::string name, Function f) {
  if (tmpl::IsBuiltinTag(name)) throw std::invalid_argument("'" + name + "' is a built-in tag");
  impl_->registry.functions[std::move(name)] = std::move(f);
}

std::string TemplateEngine::Render(const std::string& name, const Json& context) const {
  auto t = impl_->Load(name);
  if (!t) throw TemplateError("template not found: " + name);
  std::string out;
  out.reserve(t->source.size());
  tmpl::Render(
      std::move(t), context, [this](const std::string& n) { return impl_->Load(n); }, impl_->limits,
      out);
  return out;
}

}  // namespace zk
