// Feeds arbitrary text to the language-file reader as a language's file. Every entry it reads
// has a key without "=" and, like its text, without surrounding blanks or line breaks; the
// catalogue translates each key to the text of its last entry.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "template/locale.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool Trimmed(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r";
  return s.find('\n') == std::string_view::npos &&
         (s.empty() || (kBlanks.find(s.front()) == std::string_view::npos &&
                        kBlanks.find(s.back()) == std::string_view::npos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> last;
  for (const zk::LocaleEntry& entry : zk::ParseLocaleFile(content)) {
    Check(!entry.key.empty() && entry.key.find('=') == std::string::npos);
    Check(Trimmed(entry.key) && Trimmed(entry.text));
    last[entry.key] = entry.text;
  }
  zk::LocaleCatalogue catalogue;
  catalogue.Load(std::string(zk::kDefaultLocale), content);
  catalogue.Load("mn-MN", content);
  for (const auto& [key, text] : last) {
    Check(catalogue.Translate(zk::kDefaultLocale, key) == text);
    Check(catalogue.Translate("mn-MN", key) == text);
  }
  return 0;
}
