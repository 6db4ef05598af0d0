/*
 * Parses route patterns into segment lists at registration, compares request paths with those
 * lists, and builds addresses back from them. Patterns and paths are cut by the same split_path,
 * so their segments line up by index. Router searches its routes from front to back, which makes
 * registration order decide. RouteGroup adds a prefix and forwards to the Router, while UrlBuilder
 * looks a route up by name and fills in its segments. Both hold a reference to the Router, which
 * must outlive them.
 */
#include "http/router.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "http/context.hpp"
#include "http/form.hpp"

namespace zk::http {

namespace {

using detail::Segment;
using Kind = Segment::Kind;

// "/a/b" -> {"a", "b"}; "/" -> {}.
std::vector<std::string_view> split_path(std::string_view path) {
  // The parts are views into path, so its text must outlive them. Empty segments are kept: "/a/"
  // gives {"a", ""}, which is how a trailing slash makes a path differ from "/a".
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return parts;
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    // On the last segment slash is npos and the length is huge; substr cuts it to what is left.
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Optional minus and decimal digits, within the signed 32-bit range.
bool is_int32(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes no plus sign. "2147483648" fails with a range error,
  // "12a" stops before the end, and an empty text fails as invalid.
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end;
}

// Gives nullopt for a malformed segment, which parse_pattern turns into an exception. A "*" is
// accepted only in last place, because match_segments stops there and would ignore whatever
// followed.
std::optional<Segment> read_segment(std::string_view text, bool last) {
  if (text == "*") return last ? std::optional(Segment{Kind::rest, "*"}) : std::nullopt;
  if (text.empty()) return std::nullopt;
  if (text.find_first_of("{}*") == std::string_view::npos)
    return Segment{Kind::literal, std::string(text)};
  if (!text.starts_with('{') || !text.ends_with('}')) return std::nullopt;
  // The text has at least two characters here, as one character cannot be both braces, so the
  // subtraction cannot wrap. "{pk:int}" becomes "pk:int", then "pk" of kind integer.
  std::string_view name = text.substr(1, text.size() - 2);
  Kind kind = Kind::any;
  if (name.ends_with(":int")) {
    name.remove_suffix(4);
    kind = Kind::integer;
  }
  // Also rejects "{}", "{:int}" and an unknown type such as "{pk:str}", whose colon is still in
  // the name.
  if (name.empty() || name.find_first_of("{}:*") != std::string_view::npos) return std::nullopt;
  return Segment{kind, std::string(name)};
}

std::vector<Segment> parse_pattern(const std::string& pattern) {
  if (!pattern.starts_with('/'))
    throw std::invalid_argument("route pattern \"" + pattern + "\" must start with '/'");
  const auto parts = split_path(pattern);
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto segment = read_segment(parts[i], i + 1 == parts.size());
    if (!segment)
      throw std::invalid_argument("route pattern \"" + pattern + "\": bad segment \"" +
                                  std::string(parts[i]) + "\"");
    segments.push_back(std::move(*segment));
  }
  return segments;
}

// On failure params may already hold values from earlier segments, so the caller must discard it.
bool match_segments(const std::vector<Segment>& pattern, const std::vector<std::string_view>& parts,
                    Params& params) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const Segment& seg = pattern[i];
    if (seg.kind == Kind::rest) {
      std::string rest;
      for (std::size_t j = i; j < parts.size(); ++j) {
        if (j > i) rest += '/';
        rest += parts[j];
      }
      params.emplace_back(seg.text, std::move(rest));
      return true;
    }
    if (i >= parts.size()) return false;
    const std::string_view part = parts[i];
    switch (seg.kind) {
      case Kind::literal:
        if (part != seg.text) return false;
        break;
      case Kind::integer:
        if (!is_int32(part)) return false;
        // Stored as written, not normalised: "007" stays "007".
        params.emplace_back(seg.text, std::string(part));
        break;
      default:  // Kind::any
        if (part.empty()) return false;
        params.emplace_back(seg.text, std::string(part));
    }
  }
  // The pattern is used up here, so a longer path must fail: "/a" does not match "/a/b".
  return parts.size() == pattern.size();
}

std::string join_path(const std::string& prefix, const std::string& path) {
  std::string joined = prefix + path;
  // parse_pattern rejects an empty last segment, so "/zerova" joined with "/" has to lose its
  // final slash. A lone "/" is kept.
  if (joined.size() > 1 && joined.ends_with('/')) joined.pop_back();
  return joined;
}

}  // namespace

void Router::add(std::string method, std::string pattern, Handler handler, std::string name,
                 RouteOptions options) {
  // Parsed before pattern is moved away, and before routes_ changes, so a bad pattern leaves the
  // router as it was.
  auto segments = parse_pattern(pattern);
  // Growing the vector can move its routes, so a Match or a pointer from find() must not be kept
  // across a later add.
  routes_.push_back(Route{std::move(method), std::move(pattern), std::move(name),
                          std::move(handler), std::move(segments), options});
}

void Router::configure(std::string_view method, std::string_view pattern, RouteOptions options) {
  bool found = false;
  for (Route& route : routes_) {
    // Patterns are compared as text: "/a/{x}" does not name a route registered as "/a/{y}".
    if (route.method != method || route.pattern != pattern) continue;
    route.options = options;
    found = true;
  }
  if (!found)
    throw std::invalid_argument("no route " + std::string(method) + " " + std::string(pattern));
}

void Router::get(std::string pattern, Handler handler, std::string name) {
  add("GET", std::move(pattern), std::move(handler), std::move(name));
}

void Router::post(std::string pattern, Handler handler, std::string name) {
  add("POST", std::move(pattern), std::move(handler), std::move(name));
}

RouteGroup Router::group(std::string prefix) {
  return RouteGroup(*this, std::move(prefix));
}

std::optional<Match> Router::match(std::string_view method, std::string_view path) const {
  const auto parts = split_path(path);
  const auto first = [&](std::string_view under) -> std::optional<Match> {
    for (const Route& route : routes_) {
      if (route.method != under) continue;
      // Fresh for each route, so values from a failed attempt do not leak into the next one.
      Params params;
      if (match_segments(route.segments, parts, params)) return Match{route, std::move(params)};
    }
    return std::nullopt;
  };
  if (auto found = first(method)) return found;
  // Reached only after all HEAD routes have failed, so a matching HEAD route wins even over a GET
  // route registered earlier.
  if (method == "HEAD") return first("GET");
  return std::nullopt;
}

const Route* Router::find(std::string_view name) const {
  // Unnamed routes store an empty name; without the first test, find("") would return one of them.
  const auto it = std::find_if(routes_.begin(), routes_.end(),
                               [&](const Route& r) { return !name.empty() && r.name == name; });
  return it == routes_.end() ? nullptr : &*it;
}

void Router::finish(Context& context) const {
  if (!error_answer_) return;
  const Response& response = context.response();
  // A prefix test, so that a charset after the type does not matter. JSON qualifies whatever its
  // status, 200 included.
  const bool json = response.content_type.starts_with("application/json");
  if (response.status == 404 || response.status == 500 || json) error_answer_(context);
}

RouteGroup::RouteGroup(Router& router, std::string prefix)
    : router_(router), prefix_(std::move(prefix)) {}

void RouteGroup::add(std::string method, std::string path, Handler handler, std::string name) {
  router_.add(std::move(method), join_path(prefix_, path), std::move(handler), std::move(name));
}

void RouteGroup::get(std::string path, Handler handler, std::string name) {
  add("GET", std::move(path), std::move(handler), std::move(name));
}

void RouteGroup::post(std::string path, Handler handler, std::string name) {
  add("POST", std::move(path), std::move(handler), std::move(name));
}

std::optional<std::string> slash_redirect_location(std::string_view path, std::string_view query) {
  // "/" itself is excluded, as it would redirect to itself.
  if (path.size() <= 1 || !path.ends_with('/')) return std::nullopt;
  // A browser reads a backslash as a slash: "/\\host" would be a location on another host.
  const auto first = path.find_first_not_of("/\\");
  // For "/a/b/" first is 1 and the last non-slash is at 3, giving length 3 and "a/b". The
  // character at first is no slash, so the length is at least 1. A path of slashes alone leaves
  // inner empty and redirects to "/".
  const auto inner = first == std::string_view::npos
                         ? std::string_view{}
                         : path.substr(first, path.find_last_not_of('/') - first + 1);
  std::string location = "/" + std::string(inner);
  if (!query.empty()) (location += '?') += query;
  return location;
}

int slash_redirect_status(std::string_view method) {
  return method == "POST" || method == "PUT" ? 307 : 301;
}

UrlBuilder::UrlBuilder(const Router& router, std::string base)
    : router_(router), base_(std::move(base)) {}

std::string UrlBuilder::operator()(std::string_view name,
                                   const std::vector<std::string>& values) const {
  const Route* route = router_.find(name);
  if (!route) throw std::invalid_argument("url: no route named \"" + std::string(name) + "\"");
  const auto& segments = route->segments;
  const auto wanted = std::count_if(segments.begin(), segments.end(),
                                    [](const Segment& s) { return s.kind != Kind::literal; });
  // A "*" counts as a parameter too and needs a value, if only an empty one. This check is what
  // keeps the value iterator below within its range.
  if (static_cast<std::size_t>(wanted) != values.size())
    throw std::invalid_argument("url: route \"" + route->name + "\" takes " +
                                std::to_string(wanted) + " values, got " +
                                std::to_string(values.size()));
  std::string path;
  auto value = values.begin();
  for (const Segment& seg : segments) {
    if (seg.kind == Kind::literal) {
      (path += '/') += seg.text;
      continue;
    }
    // Applies the same test as matching, so an address built here passes the integer check when it
    // is requested. The iterator is not advanced yet; that happens once per parameter below.
    if (seg.kind == Kind::integer && !is_int32(*value))
      throw std::invalid_argument("url: route \"" + route->name + "\" needs an integer for " +
                                  seg.text + ", got \"" + *value + "\"");
    // The slashes of a rest value stay path separators; an empty rest names the prefix.
    const std::string& text = *value++;
    if (seg.kind != Kind::rest)
      (path += '/') += percent_encode(text);
    else if (!text.empty())
      (path += '/') += percent_encode_path(text);
  }
  return base_ + (path.empty() ? "/" : path);
}

}  // namespace zk::http
