/*
 * Runs the settings tool as a child process on a small sale journal and checks its exit status,
 * output and error text. The fixture fills the journal through the production journal functions,
 * so the entries have the ids 1 to 3 in every test. A test names the journal by option or by
 * environment variable, then turns the output into columns or JSON objects to compare. A listing
 * exits with 0, an unreadable journal with 1 and wrong arguments with 2.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../support/process.hpp"
#include "core/record.hpp"
#include "sale/sale_journal.hpp"
#include "support/full_disk.hpp"

namespace zk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

namespace fs = std::filesystem;

const std::string kTool = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk-settings";
// The tests address columns by their position in this list, counted from 0: state is 1, reference
// 3, operator_code 14, number 18. A column added in the middle shifts the indexes after it.
constexpr const char* kHeader =
    "id\tstate\trecorded_at\treference\tpayment_means\tamount\trrn\ttrace_no\tmasked_pan\t"
    "sale_code\tsale_message\tservice\tendpoint\tanswered_at\toperator_code\toperator_detail\t"
    "confirmation_at\tconfirmation_error\tnumber\tdispense_error";

// Keeps empty parts, the last one included.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (auto end = text.find(separator); end != std::string::npos;
       start = end + 1, end = text.find(separator, start))
    parts.push_back(text.substr(start, end - start));
  // The text after the last separator is added outside the loop, so "a,,b," split at commas gives
  // "a", "", "b" and "", and an empty text gives one empty part.
  parts.push_back(text.substr(start));
  return parts;
}

// The rrn and trace number are built from the reference, so values mixed up between entries show
// in a comparison. The card number goes in with all its digits, which lets the listing test check
// the masking.
SaleRecord sale(const std::string& reference, PaymentMeans means) {
  return {.reference = reference,
          .service = "Zerova нэгж",
          .endpoint = "/zerova/ajax/charge",
          .amount = 12500,
          .saleCode = "000",
          .saleMessage = "APPROVED",
          .rrn = "RRN" + reference,
          .traceNo = "T" + reference,
          .maskedPan = "4111111111111111",
          .paymentMeans = means,
          .number = "85110001"};
}

// Journals a sale the device service approved, as the card path does.
std::int64_t journalTaken(const SaleRecord& sale) {
  // The outcome is stored under the id that the request step returns, so the order is fixed. The
  // entry is then left at sale_recorded until an operator outcome follows.
  const std::int64_t id = JournalSaleRequested(sale);
  JournalSaleOutcome(id, JournalState::SaleRecorded, sale);
  return id;
}

class JournalCliTest : public ::testing::Test {
 protected:
  // Three sales: confirmed, refused by the operator (with a text that spans columns and lines),
  // and one whose operator answer never came.
  JournalCliTest() {
    // The journal path is process-wide: it is set only while the entries are written and cleared
    // at the end of the constructor.
    SetJournalFile(journal.string());
    const std::int64_t confirmed = journalTaken(sale("20240501000001", PaymentMeans::Card));
    JournalOperatorOutcome(confirmed, "000", "BILL-1");
    JournalConfirmationSent(confirmed, true, "");
    const std::int64_t refused = journalTaken(sale("20240501000002", PaymentMeans::Card));
    // The tab, the newline and the backslash are the characters that could break a tab-separated
    // row or make its escapes ambiguous.
    JournalOperatorOutcome(refused, "105", "Дугаар\tбуруу\nдахин \\ оролдоно уу");
    journalTaken(sale("20240501000003", PaymentMeans::QR));
    SetJournalFile("");
  }

  // The environment journal is a required argument, so each test states it. Tests of the option
  // pass a path here that must lose against the option.
  testing::ProcessResult tool(std::vector<std::string> args, const fs::path& envJournal) {
    args.insert(args.begin(), kTool);
    return testing::RunProcess(args, {{"ZERKIOSK_JOURNAL", envJournal.string()}}, dir.path());
  }

  // Rows of the output below the header, each split into its columns.
  static std::vector<std::vector<std::string>> rows(const testing::ProcessResult& r) {
    auto lines = split(r.out, '\n');
    EXPECT_EQ(lines.back(), "") << "ends in a newline";
    // Output that ends in a newline splits into one empty part too many, which is dropped here.
    // Empty output leaves no lines at all, hence the check before front() is read.
    lines.pop_back();
    if (lines.empty()) return {};
    EXPECT_EQ(lines.front(), kHeader);
    std::vector<std::vector<std::string>> out;
    for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
      out.push_back(split(*line, '\t'));
      // A tab or newline printed unescaped inside a field would change the number of columns and
      // show up here.
      EXPECT_THAT(out.back(), SizeIs(split(kHeader, '\t').size())) << *line;
    }
    return out;
  }

  // Declared before the two paths because members are initialised in this order and both paths are
  // built from it.
  testing::TempDir dir;
  fs::path journal = dir.path() / "journal.db";
  fs::path missing = dir.path() / "missing.db";
};

TEST_F(JournalCliTest, ListsEveryEntryOnOneLine) {
  const auto r = tool({"journal", "--journal", journal.string()}, missing);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto entries = rows(r);
  ASSERT_THAT(entries, SizeIs(3));

  const auto& confirmed = entries[0];
  EXPECT_EQ(confirmed[0], "1");
  EXPECT_EQ(confirmed[1], "confirmed");
  EXPECT_EQ(confirmed[3], "20240501000001");
  EXPECT_EQ(confirmed[4], "card");
  EXPECT_EQ(confirmed[5], "12500");
  EXPECT_EQ(confirmed[6], "RRN20240501000001");
  EXPECT_EQ(confirmed[7], "T20240501000001");
  // The first six and the last four digits stay and the six between become stars, so the length is
  // still 16.
  EXPECT_EQ(confirmed[8], "411111******1111");
  EXPECT_EQ(confirmed[11], "Zerova нэгж");
  EXPECT_EQ(confirmed[14], "000");
  EXPECT_EQ(confirmed[15], "BILL-1");
  EXPECT_FALSE(confirmed[16].empty());
  EXPECT_EQ(confirmed[18], "85110001");

  EXPECT_EQ(entries[1][1], "operator_answered");
  EXPECT_EQ(entries[1][14], "105");
  // In the listing a tab becomes a backslash and a t, a newline a backslash and an n, and a
  // backslash is doubled, so the entry stays on one line.
  EXPECT_EQ(entries[1][15], "Дугаар\\tбуруу\\nдахин \\\\ оролдоно уу");
  EXPECT_EQ(entries[1][16], "");

  EXPECT_EQ(entries[2][1], "sale_recorded");
  EXPECT_EQ(entries[2][4], "qr");
  EXPECT_EQ(entries[2][13], "");
}

TEST_F(JournalCliTest, UnconfirmedListsTheSalesToReconcile) {
  const auto r = tool({"journal", "--unconfirmed"}, journal);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> references;
  for (const auto& entry : rows(r)) references.push_back(entry[3]);
  // An operator's refusal does not settle a sale: the second entry was answered with 105 but never
  // confirmed, so it is listed with the one that got no answer.
  EXPECT_THAT(references, ElementsAre("20240501000002", "20240501000003"));
}

TEST_F(JournalCliTest, TheJournalOptionWinsOverTheEnvironment) {
  const auto fromOption = tool({"journal", "--journal", journal.string()}, missing);
  EXPECT_EQ(fromOption.status, 0) << fromOption.err;
  EXPECT_THAT(rows(fromOption), SizeIs(3));

  // The reverse case: the environment names a good journal, but the tool must not fall back to it
  // when the option's file is missing.
  const auto missingByOption = tool({"journal", "--journal", missing.string()}, journal);
  EXPECT_EQ(missingByOption.status, 1);
  EXPECT_EQ(missingByOption.out, "");
  EXPECT_THAT(missingByOption.err, HasSubstr("cannot read the sale journal " + missing.string()));
  EXPECT_FALSE(fs::exists(missing)) << "listing creates nothing";
}

// What needs a person is most wanted when something went wrong, a full disk included.
TEST_F(JournalCliTest, UnconfirmedListsTheSalesOnAFullDisk) {
  // Declared outside the block so that the result outlives the full-disk guard, which covers only
  // the tool's run.
  testing::ProcessResult r;
  {
    // Room for what the tool prints, none for the journal's shared index.
    const testing::FullDisk full(16 * 1024);
    r = tool({"journal", "--unconfirmed"}, journal);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> references;
  for (const auto& entry : rows(r)) references.push_back(entry[3]);
  EXPECT_THAT(references, ElementsAre("20240501000002", "20240501000003"));
}

TEST_F(JournalCliTest, WrongArgumentsAreUsageErrors) {
  // In turn: an unknown option, an option without its value, an empty value, and an argument too
  // many after a valid command.
  const std::vector<std::vector<std::string>> cases = {
      {"journal", "--all"},
      {"journal", "--journal"},
      {"journal", "--journal", ""},
      {"journal", "--unconfirmed", "--journal", journal.string(), "extra"},
  };
  for (const auto& args : cases) {
    const auto r = tool(args, journal);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("usage: zerkiosk-settings")) << args.back();
  }
}

// Lines of JSON objects, one per entry.
std::vector<Json> jsonLines(const testing::ProcessResult& r) {
  auto lines = split(r.out, '\n');
  EXPECT_EQ(lines.back(), "") << "ends in a newline";
  lines.pop_back();
  std::vector<Json> objects;
  // Json::parse throws on a malformed line, which fails the test. Empty output gives no objects,
  // as the case "--since 3" needs.
  for (const auto& line : lines) objects.push_back(Json::parse(line));
  return objects;
}

TEST_F(JournalCliTest, JsonGivesEveryColumnOfAnEntryOnOneLine) {
  const auto r = tool({"journal", "--json"}, journal);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto entries = jsonLines(r);
  ASSERT_THAT(entries, SizeIs(3));

  const Json& confirmed = entries[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : confirmed.items()) keys.push_back(key);
  // The comparison includes the order, so it holds only while Json keeps keys as they were read
  // instead of sorting them.
  EXPECT_EQ(keys, split(kHeader, '\t')) << "the listing's columns, in its order";
  EXPECT_EQ(confirmed["id"], 1);
  EXPECT_EQ(confirmed["state"], "confirmed");
  EXPECT_EQ(confirmed["amount"], 12500);
  EXPECT_EQ(confirmed["masked_pan"], "411111******1111");
  EXPECT_EQ(confirmed["service"], "Zerova нэгж");
  EXPECT_THAT(confirmed["recorded_at"].get<std::string>(),
              ::testing::MatchesRegex(
                  "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}"));
  EXPECT_TRUE(confirmed["confirmation_at"].is_string());

  // Parsing has already undone the JSON escapes, so this compares with the text as journaled, not
  // with the backslash form of the table.
  EXPECT_EQ(entries[1]["operator_detail"], "Дугаар\tбуруу\nдахин \\ оролдоно уу");
  // JSON tells a missing time by null, where the table has an empty column.
  EXPECT_TRUE(entries[1]["confirmation_at"].is_null()) << "a step not taken has no time";
  EXPECT_TRUE(entries[2]["answered_at"].is_null());
  EXPECT_EQ(entries[2]["payment_means"], "qr");
}

TEST_F(JournalCliTest, SinceResumesAfterTheLastIdSent) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::int64_t> ids;
  };
  // The given id itself is left out: 1 gives 2 and 3, and the last id gives an empty listing with
  // status 0. Both filters apply together in the last case.
  const Case cases[] = {
      {{"--since", "0"}, {1, 2, 3}},
      {{"--since", "1"}, {2, 3}},
      {{"--since", "3"}, {}},
      {{"--since", "2", "--unconfirmed"}, {3}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"journal", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = tool(args, journal);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::int64_t> ids;
    for (const Json& entry : jsonLines(r)) ids.push_back(entry["id"]);
    EXPECT_EQ(ids, c.ids) << c.args[1];
  }
}

TEST_F(JournalCliTest, BadSinceValuesAreRefusedClearly) {
  // The whole text must be digits, so a sign, a leading blank or trailing letters are refused. The
  // last value has 20 digits and does not fit a signed 64-bit id.
  for (const char* value : {"", "abc", "-1", "+1", "1.5", " 1", "2x", "99999999999999999999"}) {
    const auto r = tool({"journal", "--json", "--since", value}, journal);
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(std::string("--since needs a sale id (a whole number, 0 or "
                                             "more), not \"") +
                                 value + "\""));
  }
  // A missing value has its own message, different from the one for an empty value above.
  const auto missing = tool({"journal", "--json", "--since"}, journal);
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("--since needs the last sale id sent"));
  const auto withoutJson = tool({"journal", "--since", "1"}, journal);
  EXPECT_EQ(withoutJson.status, 2);
  EXPECT_THAT(withoutJson.err, HasSubstr("--since goes with --json"));
}

}  // namespace
}  // namespace zk
