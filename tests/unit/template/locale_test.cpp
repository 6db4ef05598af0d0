/*
 * Checks how language files are parsed into entries, how a text is chosen for a key, and what the
 * language files in the source tree contain. The parser tests feed strings to ParseLocaleFile, the
 * lookup tests load short strings into a catalogue, and the last group reads the real files from
 * disk, so it needs the source tree at run time. The current language, CurLocale, is shared by the
 * whole process; tests that set it derive from CurLocaleTest, which puts the old value back. The
 * order of LocaleCodes() matters too, because the shipped-file tests use positions in it as their
 * parameter.
 */
#include "template/locale.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/globals.hpp"

namespace zk {
namespace {

// ---- Reading a language file ----

struct ParseCase {
  // Becomes the last part of the generated test name, so it must be unique in the suite and hold
  // only letters, digits and underscores.
  const char* name;
  // A view is enough because the cases use string literals, which live as long as the program.
  std::string_view content;
  std::vector<LocaleEntry> expected;
};

class ParseLocaleFileTest : public testing::TestWithParam<ParseCase> {};

// Comparing whole vectors also checks count and order, so a dropped, added or swapped entry fails.
TEST_P(ParseLocaleFileTest, ReadsEntriesInFileOrder) {
  EXPECT_EQ(ParseLocaleFile(GetParam().content), GetParam().expected);
}

// Only the first equals sign splits a line: "k = a = b" gives key "k" and text "a = b". Blanks go
// at both ends but stay inside the text. A line with a key and no text is kept as an empty entry,
// while one without a key is dropped. Repeated keys both stay here; the catalogue settles which
// one counts. In the byte-order mark case the key must not start with a hex digit, or the compiler
// would read that letter as part of the \xBF escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLocaleFileTest,
    testing::Values(
        ParseCase{"Plain", "hi = ENGLISH\n", {{"hi", "ENGLISH"}}},
        ParseCase{"NoBlanksNoFinalNewline", "a=b", {{"a", "b"}}},
        ParseCase{"BlanksAndTabsTrimmed", "  key \t=\t  some  text  \n", {{"key", "some  text"}}},
        ParseCase{"EqualsInsideText", "k = a = b\n", {{"k", "a = b"}}},
        ParseCase{"QuotesKept",
                  "enter_pin = Enter your PIN and press \"OK\".\n",
                  {{"enter_pin", "Enter your PIN and press \"OK\"."}}},
        ParseCase{"CyrillicVerbatim", "mnt = ТӨГ\n", {{"mnt", "ТӨГ"}}},
        ParseCase{"BlankLinesIgnored", "\na = 1\n\n   \n\t\nb = 2\n\n", {{"a", "1"}, {"b", "2"}}},
        ParseCase{"WindowsLineEnds", "a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
        ParseCase{"LineWithoutEqualsSkipped", "just text\nb = 2\n", {{"b", "2"}}},
        ParseCase{"LineWithoutKeySkipped", " = orphan\nb = 2\n", {{"b", "2"}}},
        ParseCase{"EmptyTextKept", "a =\nb =   \n", {{"a", ""}, {"b", ""}}},
        ParseCase{"RepeatedKeysKeptInOrder", "a = 1\na = 2\n", {{"a", "1"}, {"a", "2"}}},
        ParseCase{"WithoutByteOrderMark", "hi = X\nb = 2", {{"hi", "X"}, {"b", "2"}}},
        ParseCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFhi = X\n", {{"hi", "X"}}},
        ParseCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Choosing the text of a key ----

// Saves and restores the process-wide language around each test.
class CurLocaleTest : public testing::Test {
 protected:
  // Runs after a failed expectation as well, so a failing test does not leave its language to the
  // next one.
  void TearDown() override { CurLocale.set(saved_); }

 private:
  // Read while the fixture is being built, which happens anew for each test and before its body
  // can change the language.
  std::string saved_ = CurLocale.get();
};

// The gaps are deliberate, each for one rule: only_en is missing from Mongolian, blank_mn is there
// but empty, mn_only has no English text, and ch-CH is not loaded at all. Filling a gap would make
// the matching fallback case meaningless.
LocaleCatalogue SmallCatalogue() {
  LocaleCatalogue catalogue;
  catalogue.Load("en-US", "greet = Hello\nonly_en = English only\nblank_mn = Fallback\n");
  catalogue.Load("mn-MN", "greet = Сайн уу\nblank_mn =\nmn_only = Монгол\n");
  catalogue.Load("kr-KR", "greet = 안녕하세요\n");
  return catalogue;
}

// The locale is used twice by the test, as the current language and as an explicit argument. An
// empty expected text means that neither the language nor English has one.
struct TranslateCase {
  const char* name;
  std::string locale;
  std::string key;
  std::string expected;
};

// TestWithParam would bring in testing::Test a second time, next to the one from CurLocaleTest;
// WithParamInterface adds the parameter alone.
class TranslateTest : public CurLocaleTest, public testing::WithParamInterface<TranslateCase> {};

TEST_P(TranslateTest, FollowsCurrentLocaleWithEnglishFallback) {
  const LocaleCatalogue catalogue = SmallCatalogue();
  CurLocale.set(GetParam().locale);
  EXPECT_EQ(catalogue.Translate(GetParam().key), GetParam().expected);
  // The form with one argument reads CurLocale, this one is told the language; both must follow
  // the same rules.
  EXPECT_EQ(catalogue.Translate(GetParam().locale, GetParam().key), GetParam().expected);
}

// The lookup tries the language itself, then English, then gives an empty string. So mn-MN with
// blank_mn gives "Fallback", since an empty text counts as missing, and kr-KR with mn_only gives
// "", since Mongolian is not asked. Codes must match in full: "mn" is an unknown language, not
// mn-MN, and gets the English "Hello".
INSTANTIATE_TEST_SUITE_P(
    Rules, TranslateTest,
    testing::Values(TranslateCase{"English", "en-US", "greet", "Hello"},
                    TranslateCase{"Mongolian", "mn-MN", "greet", "Сайн уу"},
                    TranslateCase{"Korean", "kr-KR", "greet", "안녕하세요"},
                    TranslateCase{"MissingFallsBackToEnglish", "mn-MN", "only_en", "English only"},
                    TranslateCase{"EmptyFallsBackToEnglish", "mn-MN", "blank_mn", "Fallback"},
                    TranslateCase{"NotLoadedLanguageIsEnglish", "ch-CH", "greet", "Hello"},
                    TranslateCase{"EmptyLocaleIsEnglish", "", "greet", "Hello"},
                    TranslateCase{"UnknownLocaleIsEnglish", "de-DE", "greet", "Hello"},
                    TranslateCase{"NoGuessingFromShortCode", "mn", "greet", "Hello"},
                    TranslateCase{"MissingEverywhere", "mn-MN", "nothing", ""},
                    TranslateCase{"EnglishHasNoFallback", "en-US", "mn_only", ""},
                    TranslateCase{"OtherLanguageNotConsulted", "kr-KR", "mn_only", ""},
                    TranslateCase{"EmptyKey", "en-US", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Within one load the last line with a key wins, although the parser hands over both.
TEST_F(CurLocaleTest, LaterDuplicateAndLaterLoadWin) {
  LocaleCatalogue catalogue;
  catalogue.Load("en-US", "a = first\na = second\nb = kept\n");
  EXPECT_EQ(catalogue.Translate("en-US", "a"), "second");

  catalogue.Load("en-US", "a = reloaded\n");
  EXPECT_EQ(catalogue.Translate("en-US", "a"), "reloaded");
  // English is itself the fallback, so once the reload has dropped b there is nowhere else to find
  // it.
  EXPECT_EQ(catalogue.Translate("en-US", "b"), "") << "a reload replaces the whole language";
}

// The language is read at each call and not remembered by the catalogue, so one const catalogue
// serves both languages.
TEST_F(CurLocaleTest, SwitchingLocaleChangesLaterTranslations) {
  const LocaleCatalogue catalogue = SmallCatalogue();
  CurLocale.set("kr-KR");
  EXPECT_EQ(catalogue.Translate("greet"), "안녕하세요");
  CurLocale.set("mn-MN");
  EXPECT_EQ(catalogue.Translate("greet"), "Сайн уу");
}

TEST_F(CurLocaleTest, TransFilterTranslatesStringsOnly) {
  const LocaleCatalogue catalogue = SmallCatalogue();
  CurLocale.set("mn-MN");
  EXPECT_EQ(TransFilter(catalogue, "greet"), Json("Сайн уу"));
  // An unknown key gives an empty string, neither null nor the key itself.
  EXPECT_EQ(TransFilter(catalogue, "nothing"), Json(""));
  // The array and the object both contain "greet", to show that the filter does not look inside a
  // value for a key.
  for (const Json& notString :
       {Json(), Json(7), Json(true), Json::array({"greet"}), Json::object({{"greet", "x"}})}) {
    EXPECT_EQ(TransFilter(catalogue, notString), Json("")) << notString.dump();
  }
}

// The current language is Korean throughout, so each result tells whether the argument, the
// current language or English was used.
TEST_F(CurLocaleTest, TransFilterArgumentNamesTheLanguage) {
  const LocaleCatalogue catalogue = SmallCatalogue();
  CurLocale.set("kr-KR");
  // The filter takes its argument by pointer, so the value needs a named object that lives through
  // the call.
  const Json mongolian("mn-MN");
  EXPECT_EQ(TransFilter(catalogue, "greet", &mongolian), Json("Сайн уу"));
  // No language, an empty one or one that is no text: the kiosk's language.
  for (const Json& none : {Json(""), Json(), Json(3)})
    EXPECT_EQ(TransFilter(catalogue, "greet", &none), Json("안녕하세요")) << none.dump();
  // Unlike an empty argument, a code that is text but unknown does not lead back to the current
  // language: the result is "Hello", not the Korean greeting.
  const Json unknown("de-DE");
  EXPECT_EQ(TransFilter(catalogue, "greet", &unknown), Json("Hello"));
}

TEST(LocaleFiles, CodesAndFileNames) {
  // The order is part of the check, as the shipped-file tests pick languages and expected texts by
  // position. The parentheses keep the commas of the braced list from splitting the macro's
  // arguments.
  EXPECT_EQ(LocaleCodes(), (std::array<std::string_view, 4>{"en-US", "mn-MN", "kr-KR", "ch-CH"}));
  EXPECT_EQ(LocaleFileName("en-US"), "locales/en-US/locale_en-US.ini");
  EXPECT_EQ(LocaleFileName("ch-CH"), "locales/ch-CH/locale_ch-CH.ini");
}

// ---- The shipped language files ----

std::string ReadLocaleFile(std::string_view code) {
  const std::string path = std::string(ZK_SOURCE_DIR) + "/web/" + LocaleFileName(code);
  // Binary mode keeps the bytes as they are on disk, so the checks on line ends and the byte-order
  // mark see the real content.
  std::ifstream in(path, std::ios::binary);
  // This records a failure without stopping, because the fatal ASSERT macros cannot be used in a
  // function that returns a value. The caller goes on with an empty string.
  if (!in) ADD_FAILURE() << "cannot open " << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every file's keys in file order: the product's, then the page framework's own; the Mongolian
// one adds a key no page uses.
std::vector<std::string> ExpectedKeys(std::string_view code) {
  // Adjacent literals are joined with nothing between them, so each line but the last needs its
  // closing blank; without it two keys would merge into one.
  std::istringstream words(
      "hi newtour chargetour print_reciept search phone_number info_err payment_txn pay_amount "
      "person corporate pay main_menu data unit expire_date expat tourist pass_read_err "
      "passport_read loading pass_read_ok pass_read_timeout redirect_msg okey charge insert_card "
      "insert_pin enter_card take_card pin_code enter_pin pincode_err service_name tour_name "
      "sim_card sim_print sim_err company_name reg_no regno_comp success_print reciept_header "
      "reciept_person reciept_vatps_no reciept_card reciept_phone reciept_service "
      "reciept_vat_excluded reciept_vat reciept_total reciept_ebarimt reciept_lottery_no "
      "contract_no success_title success_text success_sim success_simcard mnt day unday "
      "card_title error_head suc_head nubia_header nubia_text nubia_continue nubia_approve "
      "nubia_policy_header");
  std::vector<std::string> keys(std::istream_iterator<std::string>(words), {});
  // Adds nubia_policy_text1 to nubia_policy_text11, which come right after nubia_policy_header in
  // the files.
  for (int i = 1; i <= 11; ++i) keys.push_back("nubia_policy_text" + std::to_string(i));
  for (const char* key :
       {"page_missing", "page_failed", "service_unavailable", "home_button",
        "card_reader_preparing", "pin_pad_preparing", "sale_in_progress", "keep_card",
        "receipt_printing",
        // The shared pieces of the service screens: steps and bottom bar.
        "step_number", "step_amount", "step_receipt", "step_payment", "nav_back", "nav_cancel",
        // A sale paid for but not completed: the message and the slip; the passport reader.
        "paid_head", "paid_not_completed", "paid_sim_not_dispensed", "paid_amount",
        "paid_reference", "paid_kiosk", "paid_date", "paid_keep_slip", "paid_slip_title",
        "passport_reader_off",
        // The receipt's card lines, and the tourist pages' own texts.
        "reciept_auth_code", "reciept_terminal", "reciept_paid", "reciept_ebarimt_amount",
        "bonus_data", "sim_rejected", "sim_retry", "consent_holder", "scroll_more"})
    keys.push_back(key);
  // Must stay the last step, since the list is compared in order.
  if (code == "mn-MN") keys.push_back("tour_info_err");
  return keys;
}

struct TellingEntry {
  std::string key;
  std::array<std::string, 4> texts;  // in LocaleCodes() order
};

// Built once, on the first call, and then shared by reference. Texts are compared byte for byte,
// punctuation included, so a change in a language file needs the same change here.
const std::vector<TellingEntry>& TellingEntries() {
  static const std::vector<TellingEntry> entries = {
      {"hi", {"ENGLISH", "MONGOLIA", "KOREAN", "CHINA"}},
      // One currency word per language, the one its pages show everywhere.
      {"mnt", {"MNT", "₮", "투그릭", "图格里克"}},
      {"day", {"days", "хоног", "일", "天"}},
      {"unday", {"-", "хоноггүй", "-", "-"}},
      {"redirect_msg", {"Are you there?", "Та байна уу?", "당신은 거기 계십니까?", "你还在吗？"}},
      {"okey", {"Yes", "Байна", "예", "是"}},
      {"error_head", {"Failed.", "Амжилтгүй.", "실패.", "未成功."}},
      {"suc_head", {"Success.", "Амжилттай.", "성공.", "成功."}},
      {"reciept_header",
       {"Zerova-Payment receipt", "Зерова-Төлбөрийн баримт", "제로바-영수증", "Zerova，费用发票"}},
  };
  return entries;
}

// The parameter is a position and not a code, so one number picks both the language and its column
// in TellingEntry::texts.
class ShippedLocaleFileTest : public testing::TestWithParam<std::size_t> {
 protected:
  std::string_view code() const { return LocaleCodes()[GetParam()]; }
};

TEST_P(ShippedLocaleFileTest, HasEveryKeyInOrderWithCleanTexts) {
  const std::string content = ReadLocaleFile(code());
  // Checked on the raw content, because the parser drops the mark and the entries would not show
  // it.
  EXPECT_FALSE(content.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
  EXPECT_EQ(content.find('%'), std::string::npos) << "texts carry no percent signs";

  const auto entries = ParseLocaleFile(content);
  std::vector<std::string> keys;
  for (const auto& entry : entries) {
    keys.push_back(entry.key);
    // Looking the text up in a full catalogue would hide a gap behind the English fallback, so the
    // parsed entry is checked directly.
    EXPECT_FALSE(entry.text.empty()) << entry.key;
  }
  EXPECT_EQ(keys, ExpectedKeys(code()));

  // The counts agree only if each line, the last one included, ends in a newline and yields an
  // entry. Three entries without a final newline count two and fail; a blank line or one without
  // an equals sign counts one too many.
  const auto lines = std::count(content.begin(), content.end(), '\n');
  EXPECT_EQ(static_cast<std::size_t>(lines), entries.size())
      << "one entry per line, no stray lines";
}

TEST_P(ShippedLocaleFileTest, TellingEntriesAreExact) {
  LocaleCatalogue catalogue;
  // Only this language is loaded, so a missing text shows up as empty instead of being filled in
  // from English.
  catalogue.Load(std::string(code()), ReadLocaleFile(code()));
  for (const auto& entry : TellingEntries()) {
    EXPECT_EQ(catalogue.Translate(code(), entry.key), entry.texts[GetParam()]) << entry.key;
  }
}

// The end of the range is excluded, giving 0 to 3. It has to grow together with LocaleCodes(), or
// a new language would go untested.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedLocaleFileTest, testing::Range<std::size_t>(0, 4),
                         [](const auto& info) {
                           std::string name(LocaleCodes()[info.param]);
                           // Test names may not contain a dash, so "mn-MN" becomes "mnMN".
                           std::erase(name, '-');
                           return name;
                         });

class ShippedCatalogueTest : public CurLocaleTest {
 protected:
  ShippedCatalogueTest() {
    // Loads all the languages from disk again for each test, as each test gets its own fixture.
    for (const auto code : LocaleCodes()) catalogue_.Load(std::string(code), ReadLocaleFile(code));
  }
  LocaleCatalogue catalogue_;
};

TEST_F(ShippedCatalogueTest, PinPromptKeepsItsQuotes) {
  EXPECT_EQ(catalogue_.Translate("en-US", "enter_pin"), "Enter your PIN and press \"OK\".");
}

TEST_F(ShippedCatalogueTest, TourInfoErrorExistsOnlyInMongolian) {
  CurLocale.set("mn-MN");
  // Only asks that some text exists, leaving its wording free.
  EXPECT_NE(TransFilter(catalogue_, "tour_info_err"), Json(""));
  // Korean and Chinese fall back to English, and the unknown and empty codes are treated as
  // English. English lacks the key, so all five give an empty string.
  for (const auto code : {"en-US", "kr-KR", "ch-CH", "de-DE", ""}) {
    CurLocale.set(code);
    EXPECT_EQ(TransFilter(catalogue_, "tour_info_err"), Json("")) << code;
  }
}

TEST_F(ShippedCatalogueTest, UnknownLocaleRendersEnglish) {
  CurLocale.set("de-DE");
  EXPECT_EQ(catalogue_.Translate("success_title"), catalogue_.Translate("en-US", "success_title"));
  // Pins a real text, as the comparison above would also hold if both lookups came back empty.
  EXPECT_EQ(catalogue_.Translate("redirect_msg"), "Are you there?");
}

TEST_F(ShippedCatalogueTest, ConsentClausesAreNumberedAndGiveContactNumbers) {
  for (const auto code : LocaleCodes()) {
    std::string consent;
    for (int i = 1; i <= 11; ++i) {
      const std::string clause =
          catalogue_.Translate(code, "nubia_policy_text" + std::to_string(i));
      // The dot and blank are part of the match, so clause 11 cannot pass as clause 1.
      EXPECT_TRUE(clause.starts_with(std::to_string(i) + ". ")) << code << ": " << clause;
      consent += clause;
    }
    // Searched in the joined clauses, so a language may mention the number in whichever clause it
    // likes.
    EXPECT_NE(consent.find("70009090"), std::string::npos) << code;
    EXPECT_NE(consent.find("2424"), std::string::npos) << code;
  }
}

}  // namespace
}  // namespace zk
