/*
 * Copies text byte by byte and replaces control codes with visible escapes. Other bytes from 0x80
 * up pass unchanged, which keeps Cyrillic and other UTF-8 letters readable.
 */
#include "core/control_chars.hpp"

#include <cstdio>

namespace zk {
namespace {

constexpr unsigned char kDelete = 0x7f;
// UTF-8 writes the C1 codes U+0080..U+009F as this byte followed by 0x80..0x9F.
constexpr unsigned char kC1Lead = 0xc2;

bool is_c1_tail(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 0x80 && code <= 0x9f;
}

void append_code(std::string& out, const char* format, char c) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, format, static_cast<unsigned char>(c));
  out += escaped;
}

// Whether text[i] is part of the entry's own layout.
bool is_layout(std::string_view text, std::size_t i, EntryLayout keep) {
  if (keep != EntryLayout::items) return false;
  // A line break without a tab after it is still escaped, even for items.
  return text[i] == '\t' || (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\t');
}

}  // namespace

std::string EscapeControlChars(std::string_view text, EntryLayout keep) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto code = static_cast<unsigned char>(c);
    if (is_layout(text, i, keep)) {
      out += c;
    } else if (code == kC1Lead && i + 1 < text.size() && is_c1_tail(text[i + 1])) {
      append_code(out, "\\u%04x", text[++i]);
    } else if (code >= 0x20 && code != kDelete) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      append_code(out, "\\x%02x", c);
    }
  }
  return out;
}

}  // namespace zk
