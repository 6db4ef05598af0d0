/*
 * Remembers quoted prices by reference and item for later charge checks, with quotes_ and
 * references_ holding the same references so that the oldest can be dropped.
 */
#include "core/price_quotes.hpp"

#include <utility>

namespace zk {

void PriceQuotes::quote(const std::string& reference, const std::string& item,
                        std::map<std::string, std::int64_t> prices) {
  const auto [found, added] = quotes_.try_emplace(reference);
  found->second[item] = std::move(prices);
  // A known reference keeps its place in the deque, so a further quote does not renew its age.
  if (!added) return;
  references_.push_back(reference);
  if (references_.size() <= kKeptReferences) return;
  quotes_.erase(references_.front());
  references_.pop_front();
}

bool PriceQuotes::allows(const std::string& reference, const std::string& item,
                         const std::string& choice, std::int64_t amount) const {
  const auto items = quotes_.find(reference);
  if (items == quotes_.end()) return true;
  const auto prices = items->second.find(item);
  if (prices == items->second.end()) return true;
  const auto price = prices->second.find(choice);
  return price != prices->second.end() && price->second == amount;
}

}  // namespace zk
