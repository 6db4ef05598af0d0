// Records: plain structs whose JSON shape is declared once, beside the struct.
//
//   struct MiniSvrConfig { std::string BindIP = "0.0.0.0"; std::string BindPort = "9000"; };
//   ZK_RECORD(MiniSvrConfig, ZK_FIELD(BindIP, "bind_ip"), ZK_OMITEMPTY(BindPort, "bind_port"));
//
// From that one declaration: encode() writes the members in declared order (skipping
// omit-when-empty members that are empty), decode() reads a JSON value over an existing record
// (missing keys keep their value, unknown keys are ignored, null leaves a member unchanged), and
// the member names are available to form binding. Semantics follow the peers we talk to: keys
// match exactly first, then without regard to case; a nested record is never "empty".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace zk {

using Json = nlohmann::ordered_json;

// A decode failure; what() is the text handlers answer with status 400.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace record {

template <class Owner, class Member>
struct Field {
  const char* name;  // the member's own name, used by form binding
  const char* key;   // its JSON key
  Member Owner::*ptr;
  bool omitempty;
};
// Spelled out for compilers without class template argument deduction for aggregates.
template <class Owner, class Member>
Field(const char*, const char*, Member Owner::*, bool) -> Field<Owner, Member>;

}  // namespace record

// Declares the fields of a record; found by argument-dependent lookup.
#define ZK_RECORD(Type, ...)                                                       \
  [[maybe_unused]] inline constexpr auto zk_record_fields(const Type*) {           \
    using Self = Type;                                                             \
    return std::make_tuple(__VA_ARGS__);                                           \
  }                                                                                \
  [[maybe_unused]] inline constexpr std::string_view zk_record_name(const Type*) { \
    return #Type;                                                                  \
  }

#define ZK_FIELD(member, key)          \
  ::zk::record::Field {                \
#member, key, &Self::member, false \
  }
#define ZK_OMITEMPTY(member, key)     \
  ::zk::record::Field {               \
#member, key, &Self::member, true \
  }

template <class T>
concept Record = requires(const T* p) {
  zk_record_fields(p);
  zk_record_name(p);
};

template <Record T>
constexpr std::string_view record_name() {
  return zk_record_name(static_cast<const T*>(nullptr));
}

// Calls f(field) for every declared field of T, in declared order.
template <Record T, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); },
             zk_record_fields(static_cast<const T*>(nullptr)));
}

namespace record {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// "Empty" as omit-when-empty understands it.
template <class T>
bool is_empty(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || is_vector<T>::value || is_string_map<T>::value)
    return v.empty();
  else if constexpr (std::is_same_v<T, Json>)
    return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()) ||
           (v.is_string() && v.template get_ref<const std::string&>().empty());
  else if constexpr (is_optional<T>::value)
    return !v.has_value();
  else if constexpr (std::is_arithmetic_v<T>)
    return v == T{};
  else
    return false;  // records are always written
}

template <class T>
std::string type_name() {
  if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_integral_v<T>)
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  else if constexpr (std::is_floating_point_v<T>)
    return "float" + std::to_string(sizeof(T) * 8);
  else if constexpr (is_vector<T>::value)
    return "[]" + type_name<typename T::value_type>();
  else if constexpr (is_string_map<T>::value)
    return "map[string]" + type_name<typename T::mapped_type>();
  else if constexpr (is_optional<T>::value)
    return type_name<typename T::value_type>();
  else if constexpr (std::is_same_v<T, Json>)
    return "any";
  else
    return std::string(record_name<T>());
}

std::string json_kind(const Json& j);
[[noreturn]] void throw_mismatch(const Json& j, const std::string& where, const std::string& type);
[[noreturn]] void throw_range(const Json& j, const std::string& where, const std::string& type);
const Json* find_key(const Json& object, std::string_view key);

template <class T>
Json encode_value(const T& v);
template <class T>
void decode_value(const Json& j, T& out, const std::string& where);

template <Record T>
Json encode_record(const T& rec) {
  Json out = Json::object();
  for_each_field<T>([&](const auto& field) {
    const auto& member = rec.*(field.ptr);
    if (field.omitempty && is_empty(member)) return;
    out[field.key] = encode_value(member);
  });
  return out;
}

template <class T>
Json encode_value(const T& v) {
  if constexpr (Record<T>)
    return encode_record(v);
  else if constexpr (is_vector<T>::value) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(encode_value(e));
    return out;
  } else if constexpr (is_string_map<T>::value) {
    Json out = Json::object();
    for (const auto& [k, e] : v) out[k] = encode_value(e);
    return out;
  } else if constexpr (is_optional<T>::value) {
    return v ? encode_value(*v) : Json(nullptr);
  } else {
    return Json(v);
  }
}

template <Record T>
void decode_record(const Json& j, T& rec, const std::string& where) {
  if (!j.is_object()) throw_mismatch(j, where, type_name<T>());
  const std::string prefix = where.empty() ? std::string(record_name<T>()) : where;
  for_each_field<T>([&](const auto& field) {
    if (const Json* v = find_key(j, field.key))
      decode_value(*v, rec.*(field.ptr), prefix + "." + field.key);
  });
}

template <class T>
void decode_value(const Json& j, T& out, const std::string& where) {
  if constexpr (is_optional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return;
    }
    typename T::value_type inner{};
    decode_value(j, inner, where);
    out = std::move(inner);
  } else if constexpr (std::is_same_v<T, Json>) {
    out = j;
  } else if (j.is_null()) {
    // null leaves the member as it was (slices and maps become empty).
    if constexpr (is_vector<T>::value || is_string_map<T>::value) out.clear();
  } else if constexpr (Record<T>) {
    decode_record(j, out, where);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) throw_mismatch(j, where, type_name<T>());
    out = j.template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) throw_mismatch(j, where, type_name<T>());
    out = j.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!j.is_number_integer()) throw_mismatch(j, where, type_name<T>());
    if (j.is_number_unsigned()) {
      const auto u = j.template get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        throw_range(j, where, type_name<T>());
      out = static_cast<T>(u);
    } else {
      const auto s = j.template get<std::int64_t>();
      if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (s > 0 && static_cast<std::uint64_t>(s) >
                        static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        throw_range(j, where, type_name<T>());
      out = static_cast<T>(s);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) throw_mismatch(j, where, type_name<T>());
    out = j.template get<T>();
  } else if constexpr (is_vector<T>::value) {
    if (!j.is_array()) throw_mismatch(j, where, type_name<T>());
    T result;
    result.reserve(j.size());
    for (const auto& e : j) {
      typename T::value_type item{};
      decode_value(e, item, where);
      result.push_back(std::move(item));
    }
    out = std::move(result);
  } else if constexpr (is_string_map<T>::value) {
    if (!j.is_object()) throw_mismatch(j, where, type_name<T>());
    T result;
    for (const auto& [k, e] : j.items()) decode_value(e, result[k], where);
    out = std::move(result);
  } else {
    static_assert(sizeof(T) == 0, "type not supported by the record helper");
  }
}

}  // namespace record

// How deeply arrays and objects may nest in a JSON text we read. Copying and writing a value
// recurse once per level, so an unbounded depth lets one request or peer answer exhaust the stack;
// our own records nest a few levels.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Every JSON text from outside is read by one of these two; both throw DecodeError for bad syntax,
// a number out of range or nesting deeper than kMaxJsonDepth, before any deep value exists.
// The first JSON value of text; anything after it is ignored.
Json parse_first_value(std::string_view text);
// Text that holds exactly one JSON value, with blanks around it at most.
Json parse_json(std::string_view text);

// Record (or any supported value) to JSON, members in declared order.
template <class T>
Json encode(const T& value) {
  return record::encode_value(value);
}

// Decodes over `out`, keeping the values of keys the JSON lacks. Throws DecodeError.
template <class T>
void decode_json(const Json& j, T& out) {
  record::decode_value(j, out, "");
}

template <class T>
void decode(std::string_view text, T& out) {
  decode_json(parse_first_value(text), out);
}

// nlohmann's hooks, so a record can sit inside a Json value directly.
template <Record T>
void to_json(Json& j, const T& rec) {
  j = encode(rec);
}
template <Record T>
void from_json(const Json& j, T& rec) {
  decode_json(j, rec);
}

}  // namespace zk
