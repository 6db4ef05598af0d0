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
    if (name == kPanMember && member.is_string()) {
      std::string masked = MaskPan(member.get<std::string>());
      changed = changed || masked != member.get<std::string>();
      member = std::move(masked);
    } else {
      changed = MaskMembers(member) || changed;
    }
  }
  return changed;
}

// Text that is not JSON: any run of digits as long as a card number is masked.
std::string MaskDigitRuns(std::string_view text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto run_end = std::find_if_not(text.begin() + pos, text.end(), IsDigit) - text.begin();
    const std::string_view run = text.substr(pos, run_end - pos);
    if (run.empty()) {
      masked += text[pos++];
      continue;
    }
    const bool card_like = run.size() >= kShortestPan && run.size() <= kLongestPan;
    masked += card_like ? MaskPan(run) : std::string(run);
    pos = run_end;
  }
  return masked;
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

std::string MaskCardData(std::string_view body) {
  // Through the bounded parser: a peer's answer nested too deep must not overflow the stack here.
  Json parsed;
  try {
    parsed = parse_json(body);
  } catch (const DecodeError&) {
    return MaskDigitRuns(body);
  }
  return MaskMembers(parsed) ? parsed.dump() : std::string(body);
}

}  // namespace zk
