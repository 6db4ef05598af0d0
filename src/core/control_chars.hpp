// Log lines carry what pages and peers sent (amounts, references, answers). Written as they came,
// a line break would start a forged entry of its own and an escape sequence would recolour or
// rewrite the operator's terminal; every log sink passes its text through here first.
#pragma once

#include <string>
#include <string_view>

namespace zk {

// What a log entry keeps of its own layout: the sale diagnostics list their items each on a line
// of its own, a line break followed by a tab.
enum class EntryLayout {
  none,   // every control character escaped: a value within an entry
  items,  // a line break followed by a tab, and tabs, kept: a whole entry at its sink
};

// text with its control characters shown as escapes: "\n", "\r", "\t" and "\xHH" for the other C0
// codes and DEL, "\u00HH" for the C1 codes. Line breaks at the end are dropped: the sink ends the
// line itself.
std::string EscapeControlChars(std::string_view text, EntryLayout keep = EntryLayout::none);

}  // namespace zk
