// Query and form values for outbound requests, in the standard URL encoding.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zk::http {

// Several values per key; encoded with the keys in sorted order, each key's values in the order
// they were added.
class UrlValues {
 public:
  void add(const std::string& key, std::string value);
  // Adds every value of other after the values already held under the same key.
  void append(const UrlValues& other);
  bool empty() const { return values_.empty(); }
  // The values of key, in order; empty when the key is absent.
  std::vector<std::string> get(const std::string& key) const;

  // "a=1&b=x%20y": keys sorted, every byte but the unreserved ones escaped.
  std::string encode() const;
  static UrlValues parse_query(std::string_view raw);

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

}  // namespace zk::http
