/*
 * Gives JSON values their template semantics: truth, display text, HTML escaping and comparison.
 * The functions keep no state, and those producing text append to the caller's string, so output
 * can be built up without temporaries. Comparisons between unlike types give false instead of
 * failing, and membership tests on arrays use the same equality as the == operator.
 */
#include "template/template_values.hpp"

#include <algorithm>
#include <charconv>

namespace zk::tmpl {

// Strings are judged by length alone, so "0" and "false" are true.
bool Truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return v.get<double>() != 0;
    case Json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !v.empty();
    case Json::value_t::binary:
      return !v.get_binary().empty();
  }
  return false;
}

namespace {

template <class Int>
void AppendInt(Int n, std::string& out) {
  // Both 64-bit extremes, -9223372036854775808 and 18446744073709551615, take 20 characters, so
  // to_chars cannot run out of room and its error code needs no check.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

}  // namespace

void AppendText(const Json& v, std::string& out) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return;
    case Json::value_t::string:
      out += v.get_ref<const std::string&>();
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "True" : "False";
      return;
    case Json::value_t::number_integer:
      AppendInt(v.get<std::int64_t>(), out);
      return;
    case Json::value_t::number_unsigned:
      AppendInt(v.get<std::uint64_t>(), out);
      return;
    default:
      // Floats and containers end up here. Inside a container JSON spelling applies: true alone
      // prints True, but [true] prints [true].
      out += v.dump();
  }
}

std::string Text(const Json& v) {
  std::string out;
  AppendText(v, out);
  return out;
}

// Copies unescaped runs whole: for a<b it appends a, then the entity, then b after the loop. The
// text must not view out itself, as appending may move its buffer.
void AppendEscaped(std::string_view text, std::string& out) {
  auto plain = text.begin();
  for (auto it = text.begin(); it != text.end(); ++it) {
    std::string_view entity;
    switch (*it) {
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '&':
        entity = "&amp;";
        break;
      case '\'':
        entity = "&#x27;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    out.append(plain, it);
    out += entity;
    plain = it + 1;
  }
  out.append(plain, text.end());
}

bool Equal(const Json& a, const Json& b) {
  return a == b;
}

bool Less(const Json& a, const Json& b) {
  // The type check matters because the JSON library's own < also orders unlike types, which would
  // make null less than 1.
  if ((a.is_number() && b.is_number()) || (a.is_string() && b.is_string())) return a < b;
  return false;
}

bool Contains(const Json& container, const Json& item) {
  if (container.is_string()) {
    // An empty string is found in any string, while a number never is: 1 in "123" is false.
    return item.is_string() && container.get_ref<const std::string&>().find(
                                   item.get_ref<const std::string&>()) != std::string::npos;
  }
  if (container.is_array()) {
    return std::any_of(container.begin(), container.end(),
                       [&](const Json& e) { return Equal(e, item); });
  }
  if (container.is_object()) {
    return item.is_string() && container.contains(item.get_ref<const std::string&>());
  }
  return false;
}

}  // namespace zk::tmpl
