/*
 * Relayed operator prices are kept as numbers per reference, item and choice, and the amounts a
 * page sends later are checked against them. QuotePrices has to run before the page's request is
 * read, because an item without a quote is not held to a price. ReadPageAmounts stops at the first
 * refusal, which has already answered the page, so its caller must not answer again.
 */
#include "sale/amounts.hpp"

#include "core/amount.hpp"
#include "core/app_error.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Why one amount is refused; empty when it is taken.
std::string Refusal(const std::string& reference, const PageAmount& amount,
                    std::optional<std::int64_t> value) {
  if (!value) return "the amount " + Quoted(amount.text) + " is not a plain whole number";
  // The value is dereferenced here, so the check for unreadable text has to stay first. An empty
  // item skips the quote altogether.
  if (!amount.item.empty() && !QuoteAllows(reference, amount.item, amount.choice, *value))
    return "the amount " + Quoted(amount.text) + " is not " + amount.item +
           (amount.choice.empty() ? "" : " of " + Quoted(amount.choice)) +
           " the operator quoted for reference " + Quoted(reference);
  return {};
}

}  // namespace

void QuotePrices(const std::string& reference, const std::string& item,
                 const std::map<std::string, std::string>& prices) {
  std::map<std::string, std::int64_t> values;
  for (const auto& [choice, price] : prices) values[choice] = ParseAmount(price);
  glQuotes.update([&](PriceQuotes& quotes) { quotes.quote(reference, item, std::move(values)); });
}

bool QuoteAllows(const std::string& reference, const std::string& item, const std::string& choice,
                 std::int64_t amount) {
  return glQuotes.update(
      [&](const PriceQuotes& quotes) { return quotes.allows(reference, item, choice, amount); });
}

void RefuseAmount(http::Context& c, const std::string& why) {
  LOGError("Charge refused: %s", why.c_str());
  c.json(AppErrorToJSON(NewAppError("json", "U001", why)));
}

std::optional<std::vector<std::int64_t>> ReadPageAmounts(http::Context& c,
                                                         const std::string& reference,
                                                         const std::vector<PageAmount>& amounts) {
  std::vector<std::int64_t> values;
  std::int64_t sum = 0;
  for (const PageAmount& amount : amounts) {
    // An empty optional fee becomes 0 but still goes through Refusal: if its item was quoted at
    // 500 only, leaving it out is refused.
    const auto value = amount.mayBeEmpty && amount.text.empty() ? std::optional<std::int64_t>(0)
                                                                : ReadAmount(amount.text);
    if (const std::string why = Refusal(reference, amount, value); !why.empty()) {
      RefuseAmount(c, why);
      return std::nullopt;
    }
    sum += *value;  // each at most kMaxAmount: no overflow
    values.push_back(*value);
  }
  // The limit holds for the total too: two amounts just within kMaxAmount can each pass the loop,
  // yet their sum is refused.
  if (sum > kMaxAmount) {
    RefuseAmount(c, "the amounts sum to more than one sale can be");
    return std::nullopt;
  }
  return values;
}

}  // namespace zk
