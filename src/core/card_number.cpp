#include "core/card_number.hpp"

#include <algorithm>
#include <cctype>

namespace zk {
namespace {

constexpr std::string_view kPanMember = "pan";
constexpr std::string_view kHolderMember = "card_holder_name";
// Card numbers are 13 to 19 digits long.
constexpr std::size_t kShortestPan = 13;
constexpr std::size_t kLongestPan = 19;

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Masks the card members of value in place; true when anything changed.
bool MaskMembers(Json& value) {
  bool changed = false;
  if (value.is_array()) {
    for (Json& item : value) changed = MaskMembers(item) || changed;
  }
  if (!value.is_object()) return changed;
  if (value.erase(std::string(kHolderMember)) > 0) changed = true;
  for (auto& [name, member] : value.items()) {
    if (name == kPanMember && (member.is_string() || member.is_number())) {
      // A number where the text belongs is masked as the text it stands for.
      const std::string reported = member.is_string() ? member.get<std::string>() : member.dump();
      std::string masked = MaskPan(reported);
      changed = changed || masked != reported || !member.is_string();
      member = std::move(masked);
    } else {
      changed = MaskMembers(member) || changed;
    }
  }
  return changed;
}

// The end of a run of card-number digits starting at `pos`: digits, and single blanks or dashes
// between two digits, as a card number is printed.
std::size_t DigitRunEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    if (IsDigit(text[pos])) {
      ++pos;
    } else if ((text[pos] == ' ' || text[pos] == '-') && pos + 1 < text.size() &&
               IsDigit(text[pos + 1])) {
      pos += 2;
    } else {
      break;
    }
  }
  return pos;
}

// Text that is not JSON: any run of digits as long as a card number is masked.
std::string MaskDigitRuns(std::string_view text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!IsDigit(text[pos])) {
      masked += text[pos++];
      continue;
    }
    const std::size_t end = DigitRunEnd(text, pos);
    const std::string_view run = text.substr(pos, end - pos);
    const auto digits = static_cast<std::size_t>(std::count_if(run.begin(), run.end(), IsDigit));
    const bool card_like = digits >= kShortestPan && digits <= kLongestPan;
    masked += card_like ? MaskPan(run) : std::string(run);
    pos = end;
  }
  return masked;
}

// Text that is not JSON (a cut-off answer, say): the value after each card holder member is
// dropped, up to its closing quote, or the end of the text when it has none.
std::string DropHolderValues(std::string text) {
  const std::string key = "\"" + std::string(kHolderMember) + "\"";
  for (auto found = text.find(key); found != std::string::npos; found = text.find(key, found + 1)) {
    std::size_t value = text.find_first_not_of(" \t\r\n:", found + key.size());
    if (value == std::string::npos || text[value] != '"') continue;
    std::size_t close = ++value;
    while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    text.erase(value, std::min(close, text.size()) - value);
  }
  return text;
}

}  // namespace

std::string MaskPan(std::string_view reported) {
  constexpr std::size_t kShownFirst = 6;
  constexpr std::size_t kShownLast = 4;
  const auto isSeparator = [](char c) { return c == ' ' || c == '-'; };
  const auto positions = static_cast<std::size_t>(
      std::count_if(reported.begin(), reported.end(), [&](char c) { return !isSeparator(c); }));
  std::string masked(reported);
  std::size_t position = 0;
  for (char& c : masked) {
    if (isSeparator(c)) continue;
    const bool hidden = position >= kShownFirst && position + kShownLast < positions;
    if (hidden && IsDigit(c)) c = '*';
    ++position;
  }
  return masked;
}

HlvResponseJSON MaskCard(HlvResponseJSON sale) {
  sale.Pan = MaskPan(sale.Pan);
  sale.CardHolderName.clear();
  return sale;
}

HlvSaleResponseJSON MaskCard(HlvSaleResponseJSON sale) {
  sale.Response = MaskCard(std::move(sale.Response));
  return sale;
}

PassSaleResponseJSON MaskCard(PassSaleResponseJSON reply) {
  Json response(reply.Response);
  if (MaskMembers(response)) reply.Response = response.get<std::map<std::string, Json>>();
  return reply;
}

std::string MaskCardData(std::string_view body) {
  // Through the bounded parser: a peer's answer nested too deep must not overflow the stack here.
  Json parsed;
  try {
    parsed = parse_json(body);
  } catch (const DecodeError&) {
    return DropHolderValues(MaskDigitRuns(body));
  }
  return MaskMembers(parsed) ? parsed.dump() : std::string(body);
}

}  // namespace zk
