// Page texts in the kiosk's four languages: the language-file reader and the catalogue behind the
// `trans` template filter. The language is one process-wide value (CurLocale), so every page of
// every browser follows the last language chosen on the screen.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"  // Json, the template engine's value type

namespace zk {

// The language every other one falls back to; also the one used for an unknown code.
inline constexpr std::string_view kDefaultLocale = "en-US";

// The languages in load order, the default first. The codes are opaque: the page scripts compare
// them as strings, so "kr-KR" and "ch-CH" stay as they are.
constexpr std::array<std::string_view, 4> LocaleCodes() {
  return {kDefaultLocale, "mn-MN", "kr-KR", "ch-CH"};
}

// A language's file below the web root: "locales/<code>/locale_<code>.ini".
std::string LocaleFileName(std::string_view code);

struct LocaleEntry {
  std::string key;
  std::string text;
  bool operator==(const LocaleEntry&) const = default;
};

// Reads a language file: one "key = text" per line, the text running to the end of the line, blanks
// around key and text dropped. Lines without "=" or without a key are skipped. Entries come back in
// file order, repeated keys included, so a checker can see the file as written.
std::vector<LocaleEntry> ParseLocaleFile(std::string_view content);

// Every language's texts. Filled once at start-up and only read afterwards, so request threads
// may translate concurrently without a lock.
class LocaleCatalogue {
 public:
  // Adds a language (or replaces one loaded before); a key repeated in the file keeps its last
  // text.
  void Load(std::string code, std::string_view content);

  // The text of `key` in the language CurLocale names (English when it names none), falling back
  // to the English text when that one is empty or missing; "" when English has none either.
  std::string Translate(std::string_view key) const;
  std::string Translate(std::string_view locale, std::string_view key) const;

 private:
  using Texts = std::map<std::string, std::string, std::less<>>;

  std::string_view Find(std::string_view locale, std::string_view key) const;

  std::map<std::string, Texts, std::less<>> languages_;
};

// The `trans` template filter: a key to its text in the current language, or in the language the
// filter's argument names when it is a non-empty string (screens whose texts never follow the
// kiosk's language); a value that is not a string yields "".
Json TransFilter(const LocaleCatalogue& catalogue, const Json& key, const Json* locale = nullptr);

}  // namespace zk
