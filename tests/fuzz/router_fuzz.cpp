// Feeds arbitrary routes and request paths to the router. A pattern is registered or refused with
// std::invalid_argument; a path is redirected, not found or matched. A redirect's location needs
// no further redirect, an int parameter fits 32 bits, and the address the url function builds
// from a match's parameters is routed again.
//
// Input: one byte choosing the method, then a pattern to add up to the first newline (none when
// there is no newline), then the path.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "http/form.hpp"
#include "http/router.hpp"

namespace {

using zk::http::Router;
using Kind = zk::http::detail::Segment::Kind;

constexpr std::string_view kBase = "http://127.0.0.1:8080";

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Ignore(zk::http::Context&) {}

// Routes of the shapes the kiosk registers, each with a name for the url function.
void AddKioskRoutes(Router& router) {
  router.get("/", Ignore, "home");
  router.post("/fwd", Ignore, "fwd");
  auto ajax = router.group("/ajax");
  ajax.post("/check-menu-disabled", Ignore, "menu");
  ajax.get("/get_promo_video/{pk:int}", Ignore, "promo");
  auto zerova = router.group("/zerova");
  zerova.get("/", Ignore, "zerova");
  zerova.post("/new-number/contract/{step}", Ignore, "contract");
  router.get("/static/*", Ignore, "static");
}

bool FitsInt32(const std::string& text) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

void CheckUrl(const Router& router, const zk::http::Match& match, std::string_view method) {
  if (match.route.name.empty()) return;
  std::vector<std::string> values;
  for (const auto& [name, value] : match.params)
    values.push_back(zk::http::percent_decode(value, false));
  const std::string url = zk::http::UrlBuilder(router)(match.route.name, values);
  Check(url.starts_with(kBase));
  const std::string_view path = std::string_view(url).substr(kBase.size());
  if (!zk::http::slash_redirect_location(path, "")) Check(router.match(method, path).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kMethods[] = {"GET", "POST", "PUT"};
  const std::string_view method = kMethods[data[0] % 3];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  Router router;
  AddKioskRoutes(router);
  if (const auto newline = rest.find('\n'); newline != std::string_view::npos) {
    try {
      router.add(std::string(method), std::string(rest.substr(0, newline)), Ignore, "fuzzed");
    } catch (const std::invalid_argument&) {
    }
    rest.remove_prefix(newline + 1);
  }

  if (const auto location = zk::http::slash_redirect_location(rest, "")) {
    Check(location->starts_with('/'));
    Check(!zk::http::slash_redirect_location(*location, ""));
    return 0;
  }
  const auto match = router.match(method, rest);
  if (!match) return 0;
  std::size_t param = 0;
  for (const auto& segment : match->route.segments) {
    if (segment.kind == Kind::literal) continue;
    const std::string& value = match->params.at(param++).second;
    if (segment.kind == Kind::integer) Check(FitsInt32(value));
  }
  CheckUrl(router, *match, method);
  return 0;
}
