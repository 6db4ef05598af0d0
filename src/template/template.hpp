// Django-style template engine: {{ variables|filters }}, {% tags %}, inheritance with blocks,
// includes and HTML autoescaping. Templates are fetched through the Loader on every render so an
// edited file shows on the next page; parse results are cached while a template's text is
// unchanged. Register filters and functions before the first render; renders may then run
// concurrently from any number of threads.
//
// Supported tags: extends, block (with {{ block.super }}), include ["with" a=b ...],
// if/elif/else, for ... in [reversed] with empty and forloop, with, autoescape on|off, comment,
// and one tag per registered function: {% url "name" arg ... [as var] %}.
// Built-in filters: default, length, safe, escape, escapejs, upper, lower, add, floatformat,
// intcomma, join.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/record.hpp"  // zk::Json

namespace zk {

// A template that is missing, malformed or fails while rendering. The text names the template and
// line, e.g. "zerova/home.html:12: unclosed block 'if'", or "template not found: x.html".
struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether a filter takes an argument ({{ v|name:arg }}); checked when a template is parsed.
enum class FilterArg { kNone, kOptional, kRequired };

// How autoescaping treats a filter's result.
enum class FilterOutput {
  kEscaped,      // plain text: escaped on output (the default)
  kKeepsSafety,  // safe exactly when the filter's input was safe
  kSafe,         // HTML: written as is
};

struct FilterOptions {
  FilterArg arg = FilterArg::kOptional;
  FilterOutput output = FilterOutput::kEscaped;
};

// Bounds that keep a faulty template (an include loop, runaway nesting) from exhausting the
// process. Pages stay far below them.
struct TemplateLimits {
  int max_depth = 200;                 // nested tag bodies plus include/extends levels
  std::size_t max_steps = 10'000'000;  // nodes rendered and loop turns, per render
  std::size_t max_size = 64 << 20;     // bytes of output; characters or items of one value
};

class TemplateEngine {
 public:
  // Template text by name, nullopt when there is no such template. Called from rendering
  // threads, so it must be thread-safe.
  using Loader = std::function<std::optional<std::string>(const std::string& name)>;
  // arg is null when the template gives none. Exceptions become a TemplateError.
  using Filter = std::function<Json(const Json& value, const Json* arg)>;
  // Backs the tag of the same name; its result is text (escaped on output).
  using Function = std::function<std::string(const std::vector<Json>& args)>;

  explicit TemplateEngine(Loader loader, TemplateLimits limits = {});
  ~TemplateEngine();
  TemplateEngine(TemplateEngine&&) noexcept;
  TemplateEngine& operator=(TemplateEngine&&) noexcept;

  // Adds a filter or replaces one, built-ins included.
  void AddFilter(std::string name, Filter f, FilterOptions options = {});
  // Adds a function tag; throws std::invalid_argument for the name of a built-in tag.
  void AddFunction(std::string name, Function f);

  // Renders the named template with context (an object; anything else counts as empty).
  std::string Render(const std::string& name, const Json& context) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk
