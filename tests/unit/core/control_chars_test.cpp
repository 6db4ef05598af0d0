/*
 * Checks that EscapeControlChars makes control characters visible, drops line breaks at the end
 * and leaves other UTF-8 text alone.
 */
#include "core/control_chars.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zk {
namespace {

TEST(EscapeControlChars, ShowsControlCharactersAsEscapes) {
  // The explicit length keeps the zero byte in the string. U+009B is escaped as a code point, but
  // U+00A0, also led by byte C2, stays.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, Монгол", "plain text, Монгол"},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"a\tb", "a\\tb"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {std::string("csi\xc2\x9b") + "2J", "csi\\u009b2J"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"line\n\n", "line"},
      {"line\r\n", "line"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeControlChars(text), escaped) << text;
}

TEST(EscapeControlChars, AWholeEntryKeepsItsItemLines) {
  // A line break stays only before a tab, so the one before "2" is escaped.
  EXPECT_EQ(EscapeControlChars("Head :\n\tAmount: 5\n\tDbRefNo: 1\n2", EntryLayout::items),
            "Head :\n\tAmount: 5\n\tDbRefNo: 1\\n2");
  EXPECT_EQ(EscapeControlChars("a\tb\r\n\x1b", EntryLayout::items), "a\tb\\r\\n\\x1b");
}

}  // namespace
}  // namespace zk
