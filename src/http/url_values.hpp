// Query and form values in the standard "application/x-www-form-urlencoded" encoding.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// Several values per key; encoded with the keys in sorted order, each key's values in the order
// they were added.
class UrlValues {
 public:
  void Add(const std::string& key, std::string value);
  // Adds every value of other after the values already held under the same key.
  void Append(const UrlValues& other);
  bool empty() const { return values_.empty(); }
  // The values of key, in order; empty when the key is absent.
  std::vector<std::string> Get(const std::string& key) const;

  // "a=1&b=x+y": keys sorted, space as '+', every byte but A-Z a-z 0-9 - _ . ~ as %XX.
  std::string Encode() const;

  // Reads an encoded query; pairs that do not decode (a bad escape, a ';') are left out.
  static UrlValues ParseQuery(std::string_view raw);

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

// One component in the form encoding ("x y&" -> "x+y%26").
std::string QueryEscape(std::string_view text);

}  // namespace zk
