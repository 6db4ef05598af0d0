// Feeds arbitrary text to the template engine, as the page and as every template the page may
// extend or include. A rendered page or a TemplateError are the only acceptable outcomes; a
// crash, leak, sanitizer report or hang is a bug.
//
// Input: the page text, optionally followed by a NUL and the text served for "base.html",
// "inc.html" and "other.html" (the page itself when there is no NUL).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "template/template.hpp"

namespace {

std::string page;
std::string other;

zk::TemplateEngine& Engine() {
  static zk::TemplateEngine engine = [] {
    zk::TemplateEngine e(
        [](const std::string& name) -> std::optional<std::string> {
          if (name == "page.html") return page;
          if (name == "base.html" || name == "inc.html" || name == "other.html") return other;
          return std::nullopt;
        },
        {.max_depth = 200, .max_steps = 20'000, .max_size = 1 << 16});
    e.AddFilter("trans", [](const zk::Json& v, const zk::Json*) { return v.is_string() ? v : ""; },
                {.arg = zk::FilterArg::kNone});
    e.AddFilter("html",
                [](const zk::Json& v, const zk::Json*) { return "<b>" + v.dump() + "</b>"; },
                {.arg = zk::FilterArg::kNone, .output = zk::FilterOutput::kSafe});
    e.AddFunction("url", [](const std::vector<zk::Json>& args) {
      if (args.empty() || !args[0].is_string()) throw std::invalid_argument("no such route");
      std::string path = "/" + args[0].get<std::string>();
      for (std::size_t i = 1; i < args.size(); ++i) path += "/" + args[i].dump();
      return path;
    });
    return e;
  }();
  return engine;
}

const zk::Json& Context() {
  static const zk::Json context = zk::Json::parse(R"({
    "s": "<a href='x'>&\"", "name": "Зерова", "n": 42, "big": 9223372036854775807,
    "f": -2.675, "t": true, "nul": null, "empty": "", "amount": "1234567",
    "l": ["a", 2, 3.5, null, ["x", 1]], "d": {"k": "v", "items": [1], "n": {"m": [0]}},
    "layout": "base.html"
  })");
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  page = input.substr(0, cut);
  other = cut == std::string_view::npos ? page : input.substr(cut + 1);
  try {
    Engine().Render("page.html", Context());
  } catch (const zk::TemplateError&) {
  }
  return 0;
}
