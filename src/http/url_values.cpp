/*
 * Keeps the values of each key in a sorted map and turns them into URL-encoded text and back;
 * parsing goes through add, so a repeated key gathers its values instead of replacing them.
 */
#include "http/url_values.hpp"

#include "http/form.hpp"

namespace zk::http {

void UrlValues::add(const std::string& key, std::string value) {
  values_[key].push_back(std::move(value));
}

void UrlValues::append(const UrlValues& other) {
  for (const auto& [key, values] : other.values_) {
    auto& mine = values_[key];
    mine.insert(mine.end(), values.begin(), values.end());
  }
}

std::vector<std::string> UrlValues::get(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::string UrlValues::encode() const {
  std::string out;
  for (const auto& [key, values] : values_) {
    const std::string escaped_key = percent_encode(key);
    for (const auto& value : values) {
      // Even an empty key with an empty value leaves "=" in out, so an empty out means just the
      // first pair.
      if (!out.empty()) out += '&';
      out += escaped_key;
      out += '=';
      out += percent_encode(value);
    }
  }
  return out;
}

UrlValues UrlValues::parse_query(std::string_view raw) {
  UrlValues values;
  for (auto& [key, value] : parse_urlencoded(raw)) values.add(key, std::move(value));
  return values;
}

}  // namespace zk::http
