#include "template/template_filters.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "template/template_values.hpp"

namespace zk::tmpl {
namespace {

std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Simple case mapping for ASCII, Latin-1 and Cyrillic: the scripts of the kiosk's languages.
char32_t MapCase(char32_t c, bool upper) {
  struct Offset {
    char32_t first, last, delta;  // capitals first..last; their small letters are delta above
  };
  static constexpr Offset kOffsets[] = {
      {U'A', U'Z', 0x20}, {0xC0, 0xDE, 0x20}, {0x410, 0x42F, 0x20}, {0x400, 0x40F, 0x50}};
  struct Pairs {
    char32_t first, last;
    bool capital_odd;  // capital and small letter alternate; the capital has the odd code
  };
  static constexpr Pairs kPairs[] = {
      {0x460, 0x481, false}, {0x48A, 0x4BF, false}, {0x4C1, 0x4CE, true}, {0x4D0, 0x4FF, false}};
  constexpr char32_t kMultiply = 0xD7, kDivide = 0xF7, kPalochka = 0x4C0, kSmallPalochka = 0x4CF;

  if (c == kMultiply || c == kDivide) return c;
  for (const auto& r : kOffsets) {
    if (upper && c >= r.first + r.delta && c <= r.last + r.delta) return c - r.delta;
    if (!upper && c >= r.first && c <= r.last) return c + r.delta;
  }
  for (const auto& p : kPairs) {
    if (c < p.first || c > p.last) continue;
    const bool capital = (c % 2 == 1) == p.capital_odd;
    if (upper && !capital) return c - 1;
    if (!upper && capital) return c + 1;
    return c;
  }
  if (upper && c == kSmallPalochka) return kPalochka;
  if (!upper && c == kPalochka) return kSmallPalochka;
  return c;
}

// Every mapped letter keeps its UTF-8 length, so only one- and two-byte sequences are decoded;
// other bytes pass through.
std::string MapCase(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(MapCase(b, upper));
    } else if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size() &&
               (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      const char32_t c = MapCase(((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), upper);
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

Json Length(const Json& v, const Json*) {
  if (v.is_string()) return Utf8Length(v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) return v.size();
  return 0;
}

Json Upper(const Json& v, const Json*) {
  return MapCase(Text(v), true);
}
Json Lower(const Json& v, const Json*) {
  return MapCase(Text(v), false);
}

// For text inside JavaScript string literals, including ones in inline <script> blocks.
Json EscapeJs(const Json& v, const Json*) {
  static constexpr std::string_view kSpecial = "\\'\"<>&=-;`";
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string s = Text(v);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || kSpecial.find(static_cast<char>(c)) != std::string_view::npos) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (s.compare(i, 2, "\xE2\x80") == 0 && i + 2 < s.size() &&
               (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in JavaScript.
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::int64_t> AsInteger(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= INT64_MAX) return v.get<std::int64_t>();
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Integers (numbers or digit strings) add; other numbers add as floating point; strings and
// arrays concatenate; anything else gives "".
Json Add(const Json& v, const Json* arg) {
  const auto a = AsInteger(v), b = AsInteger(*arg);
  if (a && b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(*a, *b, &sum)) return sum;
    return static_cast<double>(*a) + static_cast<double>(*b);
  }
  if (v.is_number() && arg->is_number()) return v.get<double>() + arg->get<double>();
  if (v.is_string() && arg->is_string())
    return v.get_ref<const std::string&>() + arg->get_ref<const std::string&>();
  if (v.is_array() && arg->is_array()) {
    Json out = v;
    out.insert(out.end(), arg->begin(), arg->end());
    return out;
  }
  return "";
}

std::optional<double> AsNumber(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return d;
}

// Adds one unit in the last place of a string of decimal digits.
void Increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

// Django's floatformat: without an argument one decimal, dropped when it would be zero; N
// decimals always; -N decimals only when the value has a fraction. Rounds half away from zero
// on the value's shortest decimal form, so 2.675 gives 2.68. A bad argument leaves the value
// as it is; a value that is not a number gives "".
Json FloatFormat(const Json& v, const Json* arg) {
  constexpr int kMaxPlaces = 100;
  const auto x = AsNumber(v);
  if (!x) return "";
  const auto places = arg ? AsInteger(*arg) : std::optional<std::int64_t>(-1);
  if (!places || *places < -kMaxPlaces || *places > kMaxPlaces || !std::isfinite(*x)) return v;

  char buf[400];  // the longest fixed form of a double has 326 characters
  const auto end =
      std::to_chars(buf, buf + sizeof buf, std::fabs(*x), std::chars_format::fixed).ptr;
  const std::string_view text(buf, end - buf);
  const auto dot = text.find('.');
  const auto whole = text.substr(0, dot);
  const auto fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);

  std::size_t n = static_cast<std::size_t>(std::llabs(*places));
  if (*places < 0 && fraction.find_first_not_of('0') == std::string_view::npos) n = 0;
  std::string digits(whole);
  digits += fraction.substr(0, n);
  digits.append(whole.size() + n - digits.size(), '0');
  if (fraction.size() > n && fraction[n] >= '5') Increment(digits);
  if (n > 0) digits.insert(digits.size() - n, 1, '.');
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (*x < 0 && !zero ? "-" : "") + digits;
}

// Groups the leading digits in threes: 1234567.5 gives 1,234,567.5. The argument replaces the
// comma (the kiosk's receipts group with an apostrophe).
Json IntComma(const Json& v, const Json* arg) {
  const std::string s = Text(v);
  const std::string sep = arg ? Text(*arg) : ",";
  const std::size_t start = s.starts_with('-') ? 1 : 0;
  std::size_t end = start;
  while (end < s.size() && IsDigit(s[end])) ++end;
  if (end == start) return v;
  std::string out = s.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    out += s[i];
    if (const auto left = end - i - 1; left > 0 && left % 3 == 0) out += sep;
  }
  return out + s.substr(end);
}

Json Join(const Json& v, const Json& arg, std::size_t max_size) {
  if (!v.is_array()) return v;
  const std::string sep = Text(arg);
  std::string out;
  for (const Json& e : v) {
    if (&e != &v.front()) out += sep;
    AppendText(e, out);
    if (out.size() > max_size) throw std::length_error("result larger than the size limit");
  }
  return out;
}

}  // namespace

void AddBuiltinFilters(Registry& registry, std::size_t max_size) {
  using enum FilterArg;
  using enum FilterOutput;
  auto add = [&](std::string name, TemplateEngine::Filter fn, FilterArg arg, FilterOutput output,
                 Special special = Special::kNone) {
    registry.filters[std::move(name)] = {std::move(fn), {arg, output}, special};
  };
  add("safe", nullptr, kNone, kSafe, Special::kSafe);
  add("escape", nullptr, kNone, kSafe, Special::kEscape);
  add("default", nullptr, kRequired, kKeepsSafety, Special::kDefault);
  add("length", Length, kNone, kEscaped);
  add("upper", Upper, kNone, kEscaped);  // would break entities of escaped text
  add("lower", Lower, kNone, kKeepsSafety);
  add("escapejs", EscapeJs, kNone, kEscaped);
  add("add", Add, kRequired, kEscaped);
  add("floatformat", FloatFormat, kOptional, kEscaped);
  add("intcomma", IntComma, kOptional, kEscaped);
  add(
      "join", [max_size](const Json& v, const Json* arg) { return Join(v, *arg, max_size); },
      kRequired, kEscaped);
}

}  // namespace zk::tmpl
