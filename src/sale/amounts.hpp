// The amounts a paid service takes from the page, read strictly and held to the operator's quote:
// where the kiosk relayed the operator's price for the transaction, the page must send exactly
// that price, and nothing is given away unless the operator quoted nothing to pay.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/context.hpp"

namespace zk {

// Keeps what the kiosk relays to the page: the price of each choice the operator offered for
// `item` under the reference (a single price: the choice ""). A price as the operator wrote it;
// the pages read empty or non-numeric text as 0, and so does the quote.
void QuotePrices(const std::string& reference, const std::string& item,
                 const std::map<std::string, std::string>& prices);

// Whether `amount` may be taken for `choice` of `item`: nothing was quoted for the item under the
// reference, or the quote offered the choice at exactly that amount.
bool QuoteAllows(const std::string& reference, const std::string& item, const std::string& choice,
                 std::int64_t amount);

// One amount the page sent.
struct PageAmount {
  std::string text{};       // as the page sent it
  std::string item{};       // the quoted item it must match; empty when none applies
  std::string choice{};     // the offer the page chose; "" for a single price
  bool mayBeEmpty = false;  // a fee the request leaves out when there is none: empty reads 0
};

// Reads the amounts of one request under its reference: each a plain whole number (ReadAmount)
// that its quote allows, and their sum no more than one sale can be. Returns their values in
// order, or answers the page with the error form (before any peer is asked) and returns nothing.
std::optional<std::vector<std::int64_t>> ReadPageAmounts(http::Context& c,
                                                         const std::string& reference,
                                                         const std::vector<PageAmount>& amounts);

// Answers the page with the error form of an amount that is refused.
void RefuseAmount(http::Context& c, const std::string& why);

}  // namespace zk
