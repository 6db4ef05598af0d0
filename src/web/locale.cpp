/*
 * Turns language files into one key-to-text map per language and answers lookups from those maps.
 * Load parses a file and swaps in the whole map for its language; both Translate overloads then go
 * through Find, which reports a miss as an empty view. The language from CurLocale is read at each
 * lookup, so a change shows on the next one without reloading.
 */
#include "web/locale.hpp"

#include <utility>

#include "core/globals.hpp"  // CurLocale

namespace zk {
namespace {

// The carriage return belongs here because lines are split at the line feed alone, which leaves it
// at the end of a CRLF line.
constexpr std::string_view kBlanks = " \t\r";
// Editors on the kiosk PCs may save one; it must not become part of the first key.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The result points into the caller's characters and must not outlive them.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string LocaleFileName(std::string_view code) {
  std::string name = "locales/";
  name.append(code).append("/locale_").append(code).append(".ini");
  return name;
}

std::vector<LocaleEntry> ParseLocaleFile(std::string_view content) {
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  std::vector<LocaleEntry> entries;
  while (!content.empty()) {
    const auto end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    // Without a last line feed, end is npos and end + 1 would wrap to 0; nothing would be removed
    // and the loop would never finish.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);

    // The first "=" separates, so "a = b=c" gives key "a" and text "b=c".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) continue;
    entries.push_back({std::string(key), std::string(Trim(line.substr(equals + 1)))});
  }
  return entries;
}

void LocaleCatalogue::Load(std::string code, std::string_view content) {
  Texts texts;
  for (auto& entry : ParseLocaleFile(content))
    texts.insert_or_assign(std::move(entry.key), std::move(entry.text));
  languages_.insert_or_assign(std::move(code), std::move(texts));
}

std::string LocaleCatalogue::Translate(std::string_view key) const {
  return Translate(CurLocale.get(), key);
}

std::string LocaleCatalogue::Translate(std::string_view locale, std::string_view key) const {
  // An unknown language finds nothing and so ends up in English, like an empty text does.
  if (locale != kDefaultLocale) {
    if (const auto text = Find(locale, key); !text.empty()) return std::string(text);
  }
  return std::string(Find(kDefaultLocale, key));
}

// A missing language and a missing key look the same as an empty text, which is what lets
// Translate fall back for each of them.
std::string_view LocaleCatalogue::Find(std::string_view locale, std::string_view key) const {
  const auto language = languages_.find(locale);
  if (language == languages_.end()) return {};
  const auto text = language->second.find(key);
  return text == language->second.end() ? std::string_view{} : std::string_view(text->second);
}

Json TransFilter(const LocaleCatalogue& catalogue, const Json& key, const Json* locale) {
  if (!key.is_string()) return "";
  const auto& name = key.get_ref<const std::string&>();
  if (locale && locale->is_string() && !locale->get_ref<const std::string&>().empty())
    return catalogue.Translate(locale->get_ref<const std::string&>(), name);
  return catalogue.Translate(name);
}

}  // namespace zk
