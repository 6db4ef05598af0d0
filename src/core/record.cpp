#include "core/record.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace zk {
namespace record {

std::string json_kind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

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

static bool equal_fold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const Json* find_key(const Json& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (const auto& [k, v] : object.items())
    if (equal_fold(k, key)) return &v;
  return nullptr;
}

}  // namespace record

namespace {

// nlohmann's SAX interface, building the value as nlohmann's own DOM parser does (a repeated key
// keeps its first place and takes the last value) but refusing to open a level past the limit.
// The parser itself keeps its nesting on the heap, so nothing deep is ever built or recursed into.
class BoundedBuilder {
 public:
  explicit BoundedBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  // Part of the interface; JSON text has no binary values.
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& key) {
    key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  // Syntax errors and numbers out of range ("1e400") both arrive here.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    std::string what = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest reads well.
    if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos)
      what.erase(0, pos + 2);
    throw DecodeError(what);
  }

 private:
  // Where a new value goes: the root, the end of the open array, or the open object's last key.
  Json& insert(Json&& value) {
    if (open_.empty()) return root_ = std::move(value);
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return parent.back();
    }
    return parent[key_] = std::move(value);
  }

  bool put(Json&& value) {
    insert(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (open_.size() == kMaxJsonDepth)
      throw DecodeError("json: nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    // Only the innermost open container changes, so pointers to its ancestors stay valid.
    open_.push_back(&insert(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json::string_t key_;
};

Json parse_bounded(std::string_view text, bool whole) {
  Json root;
  BoundedBuilder builder(root);
  Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, whole);
  return root;
}

}  // namespace

Json parse_first_value(std::string_view text) {
  return parse_bounded(text, false);
}

Json parse_json(std::string_view text) {
  return parse_bounded(text, true);
}

}  // namespace zk
