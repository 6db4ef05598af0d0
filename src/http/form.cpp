/*
 * Turns URL-escaped text into plain name and value pairs and back, and supplies the lookups and
 * error texts that the bind_form template needs. parse_urlencoded splits the text first and
 * decodes each part afterwards. bind_form then finds the member for each name with find_member,
 * and assign converts the value, through parse_bool for a bool. The functions share no state.
 */
#include "http/form.hpp"

#include <cctype>

#include "http/message.hpp"

namespace zk::http {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes an unsigned char because std::isalnum is undefined for negative values other than EOF.
bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text: "%41" passes (0 + 2 < 3), while a trailing "%4" is
    // copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2B" gives 2 * 16 + 11 = 43, a '+' that stays a plus even when plus_is_space is set.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += plus_is_space && c == '+' ? ' ' : c;
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (is_unreserved(u)) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string percent_encode_path(std::string_view path) {
  std::string out;
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    // For the last segment slash is npos, and substr cuts the oversized count to what remains.
    out += percent_encode(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

FormValues parse_urlencoded(std::string_view text) {
  FormValues values;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const auto piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' separates, so "a=b%26c=d" yields the value "b&c=d".
    const auto eq = piece.find('=');
    values.emplace_back(
        percent_decode(piece.substr(0, eq), true),
        eq == std::string_view::npos ? std::string{} : percent_decode(piece.substr(eq + 1), true));
  }
  return values;
}

namespace detail {

// Two passes let an exact match win over an earlier loose one: among "ID" and "id", the name "id"
// gives 1.
int find_member(const std::vector<std::string_view>& members, std::string_view name) {
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i] == name) return static_cast<int>(i);
  for (std::size_t i = 0; i < members.size(); ++i)
    if (iequals(members[i], name)) return static_cast<int>(i);
  return -1;
}

std::string unknown_field_error(std::string_view name, std::string_view record) {
  return "form: " + std::string(record) + " has no field \"" + std::string(name) + "\"";
}

std::string value_error(std::string_view value, std::string_view member, const std::string& type) {
  return "form: cannot bind \"" + std::string(value) + "\" to field " + std::string(member) +
         " of type " + type;
}

std::optional<bool> parse_bool(std::string_view text) {
  for (const auto yes : {"1", "t", "true", "on"})
    if (iequals(text, yes)) return true;
  for (const auto no : {"0", "f", "false", "off"})
    if (iequals(text, no)) return false;
  return std::nullopt;
}

}  // namespace detail

}  // namespace zk::http
