// The prices the operator quoted for a transaction, as the kiosk relayed them to the page. A
// charge under the same reference must take exactly what was quoted: the page's figures are only
// its copy. The quotes of the latest references are kept, in memory; a reference with no quote
// kept (none was relayed, or the kiosk restarted since) is checked for the amount's form alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace zk {

class PriceQuotes {
 public:
  // More than the customers one kiosk serves between a quote and its charge.
  static constexpr std::size_t kKeptReferences = 256;

  // The price of each choice the operator offered for `item` (a single price: the choice ""),
  // replacing what was quoted for the item before.
  void quote(const std::string& reference, const std::string& item,
             std::map<std::string, std::int64_t> prices);
  // True when nothing was quoted for the item under the reference; else whether the quote offered
  // `choice` at exactly `amount`.
  bool allows(const std::string& reference, const std::string& item, const std::string& choice,
              std::int64_t amount) const;

 private:
  using Items = std::map<std::string, std::map<std::string, std::int64_t>>;
  std::map<std::string, Items> quotes_;
  std::deque<std::string> references_;  // oldest first
};

}  // namespace zk
