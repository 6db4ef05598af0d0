/*
 * Supplies the non-template part of record decoding: it parses the text, looks up members by key
 * and words the errors, which leave as DecodeError.
 */
#include "core/record.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace zk {
namespace record {

std::string json_kind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::null: return "null";
    default: return "number";
  }
}

// decode_json starts with an empty path, so a mismatch at the top reads "into value"; inside a
// record it reads like "into field MiniSvrConfig.bind_ip".
static std::string field_text(const std::string& where) {
  return where.empty() ? "value" : "field " + where;
}

void throw_mismatch(const Json& j, const std::string& where, const std::string& type) {
  throw DecodeError("json: cannot unmarshal " + json_kind(j) + " into " + field_text(where) +
                    " of type " + type);
}

void throw_range(const Json& j, const std::string& where, const std::string& type) {
  throw DecodeError("json: cannot unmarshal number " + j.dump() + " into " + field_text(where) +
                    " of type " + type);
}

// Sizes are compared first because std::equal reads b for the whole length of a; the casts keep
// bytes above 127 valid for tolower.
static bool equal_fold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const Json* find_key(const Json& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) return &*it;
  // Reached only without an exact match; among several case variants the first in the object's
  // order wins. The result points into object, not to a copy.
  for (const auto& [k, v] : object.items())
    if (equal_fold(k, key)) return &v;
  return nullptr;
}

}  // namespace record

// Blank text holds no value and throws too.
Json parse_first_value(std::string_view text) {
  // The stream extractor stops after the first complete value, which is what we want.
  std::istringstream in{std::string(text)};
  Json j;
  try {
    in >> j;
  } catch (const Json::exception& e) {
    // A syntax error, or a number out of range (out_of_range.406, e.g. 1e999).
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest reads well.
    if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos)
      what.erase(0, pos + 2);
    throw DecodeError(what);
  }
  return j;
}

}  // namespace zk
