// URL-encoded values (query strings and application/x-www-form-urlencoded bodies) and binding
// them into records: each posted name is matched to a MEMBER name of the record (exactly first,
// then without regard to case); a name the record lacks fails the binding.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/record.hpp"

namespace zk::http {

using FormValues = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes (and '+' as a blank when plus_is_space). A '%' not followed by two hex
// digits is kept as it is, the way browsers treat such URLs.
std::string percent_decode(std::string_view text, bool plus_is_space);
// Escapes everything but unreserved characters; for one path segment or one form value.
std::string percent_encode(std::string_view text);
// Escapes each segment of a path, keeping the slashes between them.
std::string percent_encode_path(std::string_view path);

// "a=1&b=x+y" -> {{"a","1"},{"b","x y"}}; empty pieces are skipped, a piece without '=' has an
// empty value.
FormValues parse_urlencoded(std::string_view text);

namespace detail {

// Index of the member named `name` (exact, then case-insensitive) among `members`, or -1.
int find_member(const std::vector<std::string_view>& members, std::string_view name);
std::string unknown_field_error(std::string_view name, std::string_view record);
std::string value_error(std::string_view value, std::string_view member, const std::string& type);
std::optional<bool> parse_bool(std::string_view text);

// Stores one form value into a member; the error text when the value does not fit.
template <class T>
std::optional<std::string> assign(T& member, const std::string& value, std::string_view name) {
  if constexpr (std::is_same_v<T, std::string>) {
    member = value;
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    const auto parsed = value.empty() ? std::optional<bool>(false) : parse_bool(value);
    if (!parsed) return value_error(value, name, "bool");
    member = *parsed;
    return std::nullopt;
  } else if constexpr (std::is_arithmetic_v<T>) {
    // An empty input field posts an empty value; it reads as zero.
    T parsed{};
    if (!value.empty()) {
      const char* end = value.data() + value.size();
      const auto [ptr, ec] = std::from_chars(value.data(), end, parsed);
      if (ec != std::errc() || ptr != end) return value_error(value, name, record::type_name<T>());
    }
    member = parsed;
    return std::nullopt;
  } else {
    return value_error(value, name, record::type_name<T>());
  }
}

}  // namespace detail

// Binds `values` into `out` (members not posted keep their value). For a name posted more than
// once, the first value counts. Returns the error text, or nothing on success.
template <Record T>
std::optional<std::string> bind_form(const FormValues& values, T& out) {
  std::vector<std::string_view> members;
  for_each_field<T>([&](const auto& field) { members.push_back(field.name); });
  std::vector<bool> bound(members.size(), false);

  for (const auto& posted : values) {
    // Not a structured binding: clang 14, the fuzzers' compiler, cannot capture one in a lambda.
    const std::string& name = posted.first;
    const std::string& value = posted.second;
    const int index = detail::find_member(members, name);
    if (index < 0) return detail::unknown_field_error(name, record_name<T>());
    if (bound[index]) continue;
    bound[index] = true;
    std::optional<std::string> error;
    int i = 0;
    for_each_field<T>([&](const auto& field) {
      if (i++ == index) error = detail::assign(out.*(field.ptr), value, field.name);
    });
    if (error) return error;
  }
  return std::nullopt;
}

}  // namespace zk::http
