/*
 * Drives sales through the journal's public calls and checks the listed entries, the state each
 * one reaches and the lines that are logged. The fixture points the journal at a fresh path and
 * collects log lines, so an empty logLines at the end of a test means that no step was turned
 * down. Most tests take a sale first, pass its entry id to the later steps and read the result
 * back with onlyEntry or ListJournal. Steps have an order: request, outcome, operator answer, then
 * confirmation or settlement. The tests of older journals write a database by hand before the
 * first journal call, which then has to bring it up to date.
 */
#include "sale/sale_journal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <string_view>

#include "journal_testing.hpp"
#include "support/full_disk.hpp"

namespace zk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Local time with its offset, e.g. "2024-05-01T13:14:15+08:00".
bool isLocalIsoTime(std::string_view text) {
  // The pattern is 25 characters long, so a time with fractions of a second, or with a trailing Z
  // for its offset, already fails on its length.
  constexpr std::string_view kPattern = "9999-99-99T99:99:99+99:99";  // 9: a digit, +: a sign
  if (text.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char p = kPattern[i];
    // std::isdigit takes a char only after the cast, because a byte of non-ASCII text may be
    // negative and that is undefined behaviour. Only the shape is checked, not the ranges: a month
    // of 99 would pass.
    const bool fits = p == '9'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                      : p == '+' ? c == '+' || c == '-'
                                 : c == p;
    if (!fits) return false;
  }
  return true;
}

TEST(JournalFile, PrefersTheChosenFileThenTheEnvironmentThenTheDefault) {
  testing::ScopedEnv unset("ZERKIOSK_JOURNAL", std::nullopt);
  EXPECT_EQ(JournalFile(), kDefaultJournalFile);
  // An empty variable counts like an unset one and must not be taken as a path.
  testing::ScopedEnv empty("ZERKIOSK_JOURNAL", "");
  EXPECT_EQ(JournalFile(), kDefaultJournalFile);
  testing::ScopedEnv env("ZERKIOSK_JOURNAL", "/tmp/from-env.db");
  EXPECT_EQ(JournalFile(), "/tmp/from-env.db");
  // The environment variable is still set here, so this shows which of the two wins.
  SetJournalFile("/tmp/chosen.db");
  EXPECT_EQ(JournalFile(), "/tmp/chosen.db");
  // Clearing the choice lets the environment through again, and leaves no chosen path behind for
  // later tests in the same process.
  SetJournalFile("");
  EXPECT_EQ(JournalFile(), "/tmp/from-env.db");
}

using SaleJournalTest = testing::JournalTest;

// Reads the entry back after each step, so a step that fills a later field too early, or wipes an
// earlier one, shows up at the step that did it.
TEST_F(SaleJournalTest, AConfirmedSaleGoesThroughEveryStep) {
  const SaleRecord sale = testing::SampleSale("20240501131415");
  const std::int64_t id = testing::JournalTakenSale(sale);
  // Stops here on failure, because the later steps do nothing when given kNoJournalEntry and the
  // checks below would only fail in a confusing way.
  ASSERT_NE(id, kNoJournalEntry);

  JournalEntry entry = onlyEntry();
  EXPECT_EQ(entry.id, id);
  EXPECT_EQ(entry.state, JournalState::SaleRecorded);
  EXPECT_EQ(entry.sale.reference, "20240501131415");
  EXPECT_EQ(entry.sale.service, "Zerova нэгж");
  EXPECT_EQ(entry.sale.endpoint, "/zerova/ajax/charge");
  EXPECT_EQ(entry.sale.amount, 5000);
  EXPECT_EQ(entry.sale.saleCode, "000");
  EXPECT_EQ(entry.sale.saleMessage, "APPROVED");
  EXPECT_EQ(entry.sale.rrn, "412345678901");
  EXPECT_EQ(entry.sale.traceNo, "000123");
  EXPECT_EQ(entry.sale.maskedPan, "411111******1111");
  EXPECT_EQ(entry.sale.paymentMeans, PaymentMeans::Card);
  // The time comes from the clock, so only its shape can be checked.
  EXPECT_TRUE(isLocalIsoTime(entry.recordedAt)) << entry.recordedAt;
  // Fields of steps not taken yet read as empty strings, which is how a reader can tell that a
  // step is still to come.
  EXPECT_EQ(entry.answeredAt, "");
  EXPECT_EQ(entry.operatorCode, "");
  EXPECT_EQ(entry.confirmationAt, "");

  JournalOperatorOutcome(id, "000", "BILL-77");
  entry = onlyEntry();
  EXPECT_EQ(entry.state, JournalState::OperatorAnswered);
  EXPECT_EQ(entry.operatorCode, "000");
  EXPECT_EQ(entry.operatorDetail, "BILL-77");
  EXPECT_TRUE(isLocalIsoTime(entry.answeredAt)) << entry.answeredAt;
  EXPECT_EQ(entry.confirmationAt, "");

  JournalConfirmationSent(id, true, "");
  entry = onlyEntry();
  EXPECT_EQ(entry.state, JournalState::Confirmed);
  EXPECT_TRUE(isLocalIsoTime(entry.confirmationAt)) << entry.confirmationAt;
  EXPECT_EQ(entry.confirmationError, "");
  EXPECT_EQ(entry.operatorDetail, "BILL-77") << "earlier steps are kept";
  EXPECT_THAT(logLines, IsEmpty());
}

// The success flag picks the state: false gives NotConfirmed and keeps the error text. The time of
// the attempt is stored in both cases.
TEST_F(SaleJournalTest, AConfirmationThatFailedKeepsItsError) {
  const std::int64_t id = testing::JournalTakenSale(testing::SampleSale("1"));
  JournalOperatorOutcome(id, "000", "BILL-1");
  JournalConfirmationSent(id, false, "Halvora API response Time out.");
  const JournalEntry entry = onlyEntry();
  EXPECT_EQ(entry.state, JournalState::NotConfirmed);
  EXPECT_EQ(entry.confirmationError, "Halvora API response Time out.");
  EXPECT_FALSE(entry.confirmationAt.empty());
}

// The journal masks the number itself, whatever the caller puts in maskedPan. Of 16 digits the
// first six and last four stay, so 4111111111111111 becomes 411111******1111.
TEST_F(SaleJournalTest, NeverStoresAnUnmaskedPan) {
  SaleRecord sale = testing::SampleSale("1");
  sale.maskedPan = "4111111111111111";
  sale.paymentMeans = PaymentMeans::QR;
  testing::JournalTakenSale(sale);
  EXPECT_EQ(onlyEntry().sale.maskedPan, "411111******1111");
  EXPECT_EQ(onlyEntry().sale.paymentMeans, PaymentMeans::QR);

  // Looks at the raw bytes as well, since the listing alone could not tell masking on write from
  // masking on read.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // With SQLite's write-ahead log, fresh commits sit in the "-wal" file until a checkpoint, so the
  // main file alone could miss the number. If there is no such file, the stream reads as empty and
  // adds nothing.
  std::ifstream wal(file.string() + "-wal", std::ios::binary);
  const std::string walBytes{std::istreambuf_iterator<char>(wal), std::istreambuf_iterator<char>()};
  EXPECT_THAT(bytes + walBytes, Not(HasSubstr("4111111111111111")));
}

// Runs eight sales, each with its own course, and compares the full list with the unconfirmed one.
// The position of a course in the array is the index into ids used at the end.
TEST_F(SaleJournalTest, UnconfirmedListsEverySaleWithoutASuccessfulConfirmation) {
  // Each sale stops at a different point of the payment order.
  const std::function<void(std::int64_t)> courses[] = {
      [](std::int64_t) {},                                                 // no operator answer yet
      [](std::int64_t id) { JournalOperatorOutcome(id, "000", "BILL"); },  // confirmation unsent
      [](std::int64_t id) { JournalOperatorOutcome(id, "105", "Дугаар буруу"); },  // refused
      [](std::int64_t id) { JournalOperatorOutcome(id, "U007", "time out"); },     // client failure
      [](std::int64_t id) {
        // Index 4: the operator accepted, but the confirmation failed, so the sale stays on the
        // list.
        JournalOperatorOutcome(id, "000", "BILL");
        JournalConfirmationSent(id, false, "refused");
      },
      [](std::int64_t id) {
        // Index 5: every step succeeded, so this sale must drop off the list.
        JournalOperatorOutcome(id, "000", "BILL");
        JournalConfirmationSent(id, true, "");
      },
      [](std::int64_t id) {  // accepted, and nothing to confirm
        JournalOperatorOutcome(id, "000", "BILL");
        JournalSettledWithoutConfirmation(id);
      },
      [](std::int64_t id) {  // confirmed, and its SIM did not come out
        JournalOperatorOutcome(id, "000", "BILL");
        JournalConfirmationSent(id, true, "");
        // This call finds the sale by its reference, not by its entry id. The list is in entry
        // order, so the last entry is the sale this course was just given.
        JournalNotDispensed(ListJournal(false).back().sale.reference, "D01 jammed");
      },
  };
  std::vector<std::int64_t> ids;
  for (const auto& course : courses) {
    // The argument is worked out before the push, so the references run from "0" to "7" and no two
    // sales share one.
    ids.push_back(testing::JournalTakenSale(testing::SampleSale(std::to_string(ids.size()))));
    course(ids.back());
  }

  auto idsOf = [](const std::vector<JournalEntry>& entries) {
    std::vector<std::int64_t> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  };
  EXPECT_THAT(idsOf(ListJournal(false)), ElementsAreArray(ids));
  // Left out are index 5, confirmed, and index 6, settled. Index 7 was confirmed too, but the SIM
  // that was not handed out puts it back on the list.
  EXPECT_THAT(idsOf(ListJournal(true)),
              ElementsAre(ids[0], ids[1], ids[2], ids[3], ids[4], ids[7]));
  EXPECT_THAT(logLines, IsEmpty());
}

TEST_F(SaleJournalTest, AnAcceptedPaymentWithNothingToConfirmIsSettled) {
  const std::int64_t id = testing::JournalTakenSale(testing::SampleSale("1"));
  JournalOperatorOutcome(id, "000", "BILL-1");
  // Needs an accepted operator answer first; it then moves the entry to Settled, which takes it
  // off the unconfirmed list without any confirmation being sent.
  JournalSettledWithoutConfirmation(id);
  const JournalEntry entry = onlyEntry();
  EXPECT_EQ(entry.state, JournalState::Settled);
  EXPECT_EQ(entry.operatorDetail, "BILL-1");
  EXPECT_EQ(entry.confirmationError, "");
  EXPECT_THAT(ListJournal(true), IsEmpty());

  // A refusal still needs a person.
  const std::int64_t refused = testing::JournalTakenSale(testing::SampleSale("2"));
  JournalOperatorOutcome(refused, "105", "Дугаар буруу");
  // The answer here was "105", a refusal, so the settlement is turned down: the entry stays at
  // OperatorAnswered and one line is logged.
  JournalSettledWithoutConfirmation(refused);
  // Only the refused sale is listed, as the first one is settled.
  ASSERT_THAT(ListJournal(true), SizeIs(1));
  EXPECT_EQ(ListJournal(true)[0].state, JournalState::OperatorAnswered);
  ASSERT_THAT(logLines, SizeIs(1));
  EXPECT_THAT(logLines[0], HasSubstr("Sale journal: cannot record the settlement of entry"));
}

TEST_F(SaleJournalTest, ASimSoldAndNotHandedOutIsListedWithTheDispensersError) {
  // The loop variable is a std::string, so the comparisons with literals below compare text and
  // not pointers.
  for (const std::string reference : {"SETTLED", "CONFIRMED", "UNCONFIRMED", "REFUSED"}) {
    const std::int64_t id = testing::JournalTakenSale(testing::SampleSale(reference));
    // REFUSED gets the code "105" and matches none of the three conditions below, so it stays at
    // OperatorAnswered. The other three are accepted and then end in different states.
    JournalOperatorOutcome(id, reference == "REFUSED" ? "105" : "000", "BILL");
    if (reference == "SETTLED") JournalSettledWithoutConfirmation(id);
    if (reference == "CONFIRMED") JournalConfirmationSent(id, true, "");
    if (reference == "UNCONFIRMED") JournalConfirmationSent(id, false, "time out");
  }
  for (const std::string reference : {"SETTLED", "CONFIRMED", "UNCONFIRMED"}) {
    // Accepted from each of the three end states of a sold SIM. The result holds the sale found
    // under the reference, so the caller can read its amount without listing the journal.
    const auto sale = JournalNotDispensed(reference, "D01 dispenser jammed");
    ASSERT_TRUE(sale) << reference;
    EXPECT_EQ(sale->amount, 5000);
  }
  // The operator refused it: no SIM was sold, and the entry is listed as it was.
  EXPECT_FALSE(JournalNotDispensed("REFUSED", "D01"));
  // An unknown reference gives an empty result and, as the last check shows, no log line: a caller
  // may ask without knowing whether anything was sold.
  EXPECT_FALSE(JournalNotDispensed("FREE", "D01")) << "nothing sold under the reference";

  const auto unsettled = ListJournal(true);
  // SETTLED and CONFIRMED were off this list until the dispenser failed. Entries come in the order
  // they were made, so the three failures take places 0 to 2 and the refused sale place 3.
  ASSERT_THAT(unsettled, SizeIs(4));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(unsettled[i].state, JournalState::NotDispensed);
    EXPECT_EQ(unsettled[i].dispenseError, "D01 dispenser jammed");
  }
  // Place 2 is UNCONFIRMED: the dispenser's error has a field of its own and does not overwrite
  // the confirmation's.
  EXPECT_EQ(unsettled[2].confirmationError, "time out") << "earlier steps are kept";
  EXPECT_EQ(unsettled[3].state, JournalState::OperatorAnswered);
  EXPECT_THAT(logLines, IsEmpty());
}

// Guards against charging a card twice for one reference. Each case brings an earlier sale of
// reference "R" to some point and then asks for a new card sale. An outcome that is still open
// counts as if money had been taken.
TEST_F(SaleJournalTest, ACardSaleIsRecordedOnlyWhileNoSaleOfItsReferenceMayHaveTakenMoney) {
  // How far an earlier sale of the same reference got.
  const struct {
    const char* name;
    std::function<void()> earlier;
    CardIntent::Outcome outcome;
  } cases[] = {
      {"none", [] {}, CardIntent::Recorded},
      {"declined",
       [] {
         // A declined sale took no money, so the customer may try again under the same reference.
         JournalSaleOutcome(JournalSaleRequested(testing::SampleSale("R")),
                            JournalState::SaleDeclined, testing::SampleSale("R"));
       },
       CardIntent::Recorded},
      {"QR code shown, not paid",
       [] {
         // A code that was shown but not paid does not block a card sale.
         JournalSaleOutcome(JournalSaleRequested(testing::SampleSale("R")), JournalState::QrCreated,
                            {});
       },
       CardIntent::Recorded},
      {"in flight", [] { JournalSaleRequested(testing::SampleSale("R")); },
       CardIntent::ReferenceTaken},
      {"unknown outcome",
       [] {
         // With an unknown outcome the charge may have gone through, so the reference stays
         // blocked.
         JournalSaleOutcome(JournalSaleRequested(testing::SampleSale("R")),
                            JournalState::SaleUnknown, {});
       },
       CardIntent::ReferenceTaken},
      {"taken", [] { testing::JournalTakenSale(testing::SampleSale("R")); },
       CardIntent::ReferenceTaken},
      {"confirmed",
       [] {
         // Completing a sale does not free its reference either.
         const std::int64_t id = testing::JournalTakenSale(testing::SampleSale("R"));
         JournalOperatorOutcome(id, "000", "BILL");
         JournalConfirmationSent(id, true, "");
       },
       CardIntent::ReferenceTaken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own file, because they all use reference "R" and one case's sale would
    // block the next.
    const std::filesystem::path journal = (dir.path / c.name).string() + ".db";
    SetJournalFile(journal.string());
    c.earlier();
    // The case "none" has journalled nothing, so its file does not exist yet, and ListJournal
    // throws on a missing file.
    const std::size_t before = std::filesystem::exists(journal) ? ListJournal(false).size() : 0;
    const CardIntent intent = JournalCardSaleRequested(testing::SampleSale("R"));
    EXPECT_EQ(intent.outcome, c.outcome);
    const auto entries = ListJournal(false);
    // A recorded intent adds exactly one entry and returns its id. A refused one must leave the
    // journal as it was and return the id of the earlier sale instead.
    if (c.outcome == CardIntent::Recorded) {
      ASSERT_EQ(entries.size(), before + 1);
      EXPECT_EQ(intent.entry, entries.back().id);
      EXPECT_EQ(entries.back().state, JournalState::SaleRequested);
    } else {
      EXPECT_EQ(entries.size(), before);
      EXPECT_EQ(intent.entry, entries.back().id) << "names the sale in the way";
    }
  }
  // The journal in use is still that of the last case, which holds a confirmed "R". Another
  // reference is not held up by it.
  EXPECT_EQ(JournalCardSaleRequested(testing::SampleSale("OTHER")).outcome, CardIntent::Recorded);
  EXPECT_THAT(logLines, IsEmpty());
}

// Each case takes a sale, runs the steps in `before`, then makes one call that does not fit the
// entry's state. The expected state comes from the table, the other fields from a snapshot taken
// just before the wrong call.
TEST_F(SaleJournalTest, StepsOutOfOrderAreLoggedAndChangeNothing) {
  const struct {
    const char* name;
    std::function<void(std::int64_t)> before;
    std::function<void(std::int64_t)> wrongStep;
    JournalState state;
  } cases[] = {
      {"confirmation before the operator's answer", [](std::int64_t) {},
       [](std::int64_t id) { JournalConfirmationSent(id, true, ""); }, JournalState::SaleRecorded},
      {"confirmation after the operator refused",
       [](std::int64_t id) { JournalOperatorOutcome(id, "105", "no"); },
       [](std::int64_t id) { JournalConfirmationSent(id, true, ""); },
       JournalState::OperatorAnswered},
      {"second operator answer", [](std::int64_t id) { JournalOperatorOutcome(id, "105", "no"); },
       [](std::int64_t id) { JournalOperatorOutcome(id, "000", "BILL"); },
       JournalState::OperatorAnswered},
      {"second confirmation",
       [](std::int64_t id) {
         // A failed confirmation is final for the entry: a later success is turned down and the
         // first error stays.
         JournalOperatorOutcome(id, "000", "BILL");
         JournalConfirmationSent(id, false, "first");
       },
       [](std::int64_t id) { JournalConfirmationSent(id, true, ""); }, JournalState::NotConfirmed},
      {"unknown entry", [](std::int64_t) {},
       [](std::int64_t id) { JournalOperatorOutcome(id + 1000, "000", "BILL"); },
       JournalState::SaleRecorded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file for each case keeps the journal at one entry, which onlyEntry insists on.
    SetJournalFile((dir.path / c.name).string() + ".db");
    // The previous case left its one line here, which would spoil the count below.
    logLines.clear();
    const std::int64_t id = testing::JournalTakenSale(testing::SampleSale("1"));
    c.before(id);
    const JournalEntry before = onlyEntry();
    c.wrongStep(id);

    const JournalEntry after = onlyEntry();
    EXPECT_EQ(after.state, c.state);
    EXPECT_EQ(after.operatorCode, before.operatorCode);
    EXPECT_EQ(after.operatorDetail, before.operatorDetail);
    EXPECT_EQ(after.confirmationError, before.confirmationError);
    // Exactly one line means that the wrong step was logged and that the valid steps before it
    // were not.
    ASSERT_THAT(logLines, SizeIs(1));
    EXPECT_THAT(logLines[0], HasSubstr("Sale journal: cannot record"));
  }
}

// kNoJournalEntry is what a failed request returns. Later steps accept it and do nothing, so the
// sale code can pass the id along without testing it each time.
TEST_F(SaleJournalTest, StepsOfASaleThatWasNotJournalledDoNothing) {
  JournalOperatorOutcome(kNoJournalEntry, "000", "BILL");
  JournalConfirmationSent(kNoJournalEntry, true, "");
  // The steps must return before they open the journal, or an empty file would appear here.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_THAT(logLines, IsEmpty());
}

TEST_F(SaleJournalTest, AJournalThatCannotBeWrittenIsLoggedAndTheSaleGoesOn) {
  // A plain file stands where the journal's folder should be, so no rights, not even root's, can
  // make the path usable.
  testing::writeFile(dir.path / "not-a-folder", "");
  SetJournalFile((dir.path / "not-a-folder" / "journal.db").string());
  SaleRecord sale = testing::SampleSale("20240501131415");
  // Gives the log check below something to catch. The masked form begins with 411111 too, so that
  // check rules out both forms.
  sale.maskedPan = "4111111111111111";

  // The helper makes two calls, the request and the outcome, but only the request is logged: it
  // returns kNoJournalEntry, and the outcome call then does nothing.
  EXPECT_EQ(testing::JournalTakenSale(sale), kNoJournalEntry);
  ASSERT_THAT(logLines, SizeIs(1));
  EXPECT_THAT(logLines[0], HasSubstr("Sale journal: cannot record sale 20240501131415: "));
  EXPECT_THAT(logLines[0], Not(HasSubstr("411111")));
  // Writing only logs its failure so that a sale can go on, while listing throws, because an empty
  // list would look like a journal without sales.
  EXPECT_THROW(ListJournal(false), JournalError);
}

// Covers the disk filling up during operation: new card sales are refused before any charge, yet
// the entries already there can still be read.
TEST_F(SaleJournalTest, OnAFullDiskNoCardSaleIsRecordedAndTheJournalIsStillListed) {
  const std::int64_t taken = testing::JournalTakenSale(testing::SampleSale("1"));
  // An empty result means that the journal can be written; otherwise the result holds the reason,
  // beginning with the file's path.
  EXPECT_FALSE(JournalWriteFailure());
  {
    // Writes fail while this object lives. The inner block ends the shortage, so the checks after
    // it run with room on the disk again.
    const testing::FullDisk full;
    // NotWritable is kept apart from ReferenceTaken, so a caller can tell a storage problem from
    // an earlier sale.
    EXPECT_EQ(JournalCardSaleRequested(testing::SampleSale("2")).outcome, CardIntent::NotWritable);
    const auto failure = JournalWriteFailure();
    ASSERT_TRUE(failure);
    EXPECT_THAT(*failure, HasSubstr(file.string() + ": "));
    const auto unsettled = ListJournal(/*unconfirmedOnly=*/true);
    ASSERT_THAT(unsettled, SizeIs(1));
    EXPECT_EQ(unsettled[0].id, taken);
  }
  // Only the refused sale is logged. Asking for the write failure and listing the entries add no
  // lines.
  ASSERT_THAT(logLines, SizeIs(1));
  EXPECT_THAT(logLines[0], HasSubstr("Sale journal: cannot record sale 2: "));
  EXPECT_FALSE(JournalWriteFailure()) << "writable again once there is room";
  // The failed attempt left no entry behind, so reference "2" is still free.
  EXPECT_EQ(JournalCardSaleRequested(testing::SampleSale("2")).outcome, CardIntent::Recorded);
}

TEST_F(SaleJournalTest, ListingAMissingJournalFailsWithoutCreatingIt) {
  // A plain EXPECT_THROW could not look at the message, which has to name the file. ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    ListJournal(true);
    ADD_FAILURE() << "no error";
  } catch (const JournalError& e) {
    EXPECT_THAT(e.what(), HasSubstr(file.string()));
  }
  // SQLite creates a missing file when opened in its default mode; a mistyped path would then look
  // like an empty journal.
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A QR sale as the kiosk journals it: created, then paid by its inquiry with the proof a charge
// must present.
std::int64_t paidQrSale(const std::string& proof) {
  SaleRecord intent = testing::SampleSale("QR1");
  intent.paymentMeans = PaymentMeans::QR;
  const std::int64_t id = JournalSaleRequested(intent);
  // The outcome brings no sale data of its own. The reference and amount that a later claim is
  // compared with were given with the intent.
  JournalSaleOutcome(id, JournalState::QrCreated, {});
  // This call takes no entry id: the sale it is given leads it to the entry waiting at QrCreated,
  // which becomes QrPaid and keeps the proof.
  JournalQrInquiry(JournalState::QrPaid, intent, proof);
  return id;
}

// A claim turns a paid QR entry into a recorded sale. Proof, reference and amount must all match,
// and the entry must still be at QrPaid, which is what makes a second claim fail.
TEST_F(SaleJournalTest, APaidQrSaleIsClaimedOnlyByItsProofReferenceAndAmountAndOnce) {
  const std::int64_t id = paidQrSale("PROOF");
  // SampleSale leaves the payment means at Card, and the claim below still succeeds, so the means
  // is not among the things compared.
  SaleRecord charge = testing::SampleSale("QR1");
  charge.endpoint = "/zerova/ajax/pass-charge";
  const struct {
    const char* name;
    std::function<void(SaleRecord&)> change;
    std::string proof;
  } others[] = {
      {"other proof", [](SaleRecord&) {}, "FORGED"},
      {"empty proof", [](SaleRecord&) {}, ""},
      {"other reference", [](SaleRecord& s) { s.reference = "QR2"; }, "PROOF"},
      {"other amount", [](SaleRecord& s) { s.amount = 50000; }, "PROOF"},
  };
  for (const auto& other : others) {
    // Starts from a fresh copy each time, so exactly one thing differs from the valid claim, for
    // instance an amount of 50000 where 5000 was paid.
    SaleRecord forged = charge;
    other.change(forged);
    EXPECT_EQ(JournalQrSaleClaimed(forged, other.proof), kNoJournalEntry) << other.name;
  }
  // Failed attempts must not use up the payment, or a wrong request could block the right one.
  EXPECT_EQ(onlyEntry().state, JournalState::QrPaid);

  EXPECT_EQ(JournalQrSaleClaimed(charge, "PROOF"), id);
  EXPECT_EQ(onlyEntry().state, JournalState::SaleRecorded);
  // The claim writes the charge's endpoint over the one stored with the intent.
  EXPECT_EQ(onlyEntry().sale.endpoint, "/zerova/ajax/pass-charge");
  // Proof, reference and amount still match; the entry is refused because it has left QrPaid.
  EXPECT_EQ(JournalQrSaleClaimed(charge, "PROOF"), kNoJournalEntry) << "claimed once";
}

TEST_F(SaleJournalTest, AnUnpaidQrSaleCannotBeClaimed) {
  SaleRecord intent = testing::SampleSale("QR1");
  intent.paymentMeans = PaymentMeans::QR;
  // Both rounds use reference QR1 in one journal. The second inquiry must reach the newly created
  // entry and leave the first at SaleUnknown, as the final list shows.
  for (const JournalState outcome : {JournalState::SaleUnknown, JournalState::SaleDeclined}) {
    const std::int64_t id = JournalSaleRequested(intent);
    JournalSaleOutcome(id, JournalState::QrCreated, {});
    // The inquiry passes a proof although nothing was paid, so the claim has to fail on the state
    // and not on a missing proof.
    JournalQrInquiry(outcome, intent, "PROOF");
    EXPECT_EQ(JournalQrSaleClaimed(intent, "PROOF"), kNoJournalEntry);
  }
  // The unknown one waits for reconciliation; the refused one took no money.
  const auto unsettled = ListJournal(/*unconfirmedOnly=*/true);
  ASSERT_THAT(unsettled, SizeIs(1));
  EXPECT_EQ(unsettled[0].state, JournalState::SaleUnknown);
}

TEST_F(SaleJournalTest, AJournalOfTheFirstVersionKeepsItsEntriesAndTakesTheNewSteps) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // This schema's CHECK admits four states only, and the number and qr_proof columns do not exist
  // yet. The new steps cannot be stored until the table itself is changed; user_version tells
  // which schema a file has.
  const char* v1 = R"sql(
CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  state TEXT NOT NULL
    CHECK (state IN ('sale_recorded', 'operator_answered', 'confirmed', 'not_confirmed')),
  recorded_at TEXT NOT NULL, reference TEXT NOT NULL, service TEXT NOT NULL,
  endpoint TEXT NOT NULL, payment_means TEXT NOT NULL CHECK (payment_means IN ('card', 'qr')),
  amount INTEGER NOT NULL, sale_code TEXT NOT NULL, sale_message TEXT NOT NULL,
  rrn TEXT NOT NULL, trace_no TEXT NOT NULL, masked_pan TEXT NOT NULL, answered_at TEXT,
  operator_code TEXT, operator_detail TEXT, confirmation_at TEXT, confirmation_error TEXT);
CREATE INDEX sales_state ON sales(state);
INSERT INTO sales VALUES (7, 'operator_answered', '2024-05-01T12:00:00+08:00', 'OLD', 'S', '/e',
  'card', 5000, '000', 'APPROVED', 'R', 'T', '411111******1111', '2024-05-01T12:00:01+08:00',
  '105', 'refused', NULL, NULL);
PRAGMA user_version = 1;
)sql";
  ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Closes the connection first, so that it holds no lock when the journal opens the file.
  sqlite3_close(db);

  // The first journal call on this file, so the upgrade has to happen on a mere listing and keep
  // the row's id and answer.
  const JournalEntry old = onlyEntry();
  EXPECT_EQ(old.id, 7);
  EXPECT_EQ(old.state, JournalState::OperatorAnswered);
  EXPECT_EQ(old.operatorDetail, "refused");
  const std::int64_t id = JournalSaleRequested(testing::SampleSale("NEW"));
  // New ids go on after the kept ones, so an old id never comes to mean a new sale.
  EXPECT_GT(id, 7);
  // 'sale_requested' is a state that the old CHECK would have rejected.
  EXPECT_EQ(ListJournal(true).back().state, JournalState::SaleRequested);
  EXPECT_THAT(logLines, IsEmpty());
}

// A journal of the second version holding `rows` (INSERT statements into its sales table).
void WriteVersion2Journal(const std::string& file, const std::string& rows) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this helper, not the test that called it; the test would then run
  // on and fail at its own checks.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Compared with the first schema this one has five more states and the columns number and
  // qr_proof. Both columns have defaults, so an INSERT that names its columns may leave them out.
  const std::string v2 = R"sql(
CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  state TEXT NOT NULL
    CHECK (state IN ('sale_requested', 'qr_created', 'sale_declined', 'sale_unknown', 'qr_paid',
                     'sale_recorded', 'operator_answered', 'confirmed', 'not_confirmed')),
  recorded_at TEXT NOT NULL, reference TEXT NOT NULL, service TEXT NOT NULL,
  endpoint TEXT NOT NULL, payment_means TEXT NOT NULL CHECK (payment_means IN ('card', 'qr')),
  amount INTEGER NOT NULL, sale_code TEXT NOT NULL, sale_message TEXT NOT NULL,
  rrn TEXT NOT NULL, trace_no TEXT NOT NULL, masked_pan TEXT NOT NULL, answered_at TEXT,
  operator_code TEXT, operator_detail TEXT, confirmation_at TEXT, confirmation_error TEXT,
  number TEXT NOT NULL DEFAULT '', qr_proof TEXT NOT NULL DEFAULT '');
CREATE INDEX sales_state ON sales(state);
PRAGMA user_version = 2;
)sql";
  // sqlite3_exec runs the statements in turn, so the table exists by the time the rows are
  // inserted.
  const std::string all = v2 + rows;
  ASSERT_EQ(sqlite3_exec(db, all.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Both rows are 'not_confirmed', for different reasons: the QR payment had nothing to confirm,
// while the card payment's confirmation timed out. The upgrade must settle the first and leave the
// second for follow-up.
TEST_F(SaleJournalTest, AJournalOfTheSecondVersionSettlesThePaymentsItCouldNotConfirm) {
  WriteVersion2Journal(file, R"sql(
INSERT INTO sales VALUES (3, 'not_confirmed', '2024-05-01T12:00:00+08:00', 'QR', 'S', '/e',
  'qr', 27900, '000', 'PAID', 'R', 'T', '', '2024-05-01T12:00:01+08:00', '000', 'BILL-3',
  '2024-05-01T12:00:01+08:00', 'this payment is not confirmed to the device service', '5011', 'P');
INSERT INTO sales VALUES (4, 'not_confirmed', '2024-05-01T12:00:00+08:00', 'CARD', 'S', '/e',
  'card', 5000, '000', 'APPROVED', 'R', 'T', '411111******1111', '2024-05-01T12:00:01+08:00',
  '000', 'BILL-4', '2024-05-01T12:00:02+08:00', 'U007 time out', '8811', '');
)sql");

  const auto entries = ListJournal(false);
  ASSERT_THAT(entries, SizeIs(2));
  EXPECT_EQ(entries[0].state, JournalState::Settled);
  EXPECT_EQ(entries[0].operatorDetail, "BILL-3");
  // The last columns have to survive the upgrade as well, not only the states.
  EXPECT_EQ(entries[0].sale.number, "5011");
  EXPECT_EQ(entries[1].state, JournalState::NotConfirmed) << "a failed confirmation stays listed";
  EXPECT_EQ(entries[1].confirmationError, "U007 time out");
  ASSERT_THAT(ListJournal(true), SizeIs(1));
  // The kept rows are 3 and 4, so the next id is 5.
  EXPECT_EQ(JournalSaleRequested(testing::SampleSale("NEW")), 5);
  EXPECT_THAT(logLines, IsEmpty());
}

TEST_F(SaleJournalTest, AJournalOfTheSecondVersionClaimsAPaymentItHoldsTwiceOnce) {
  // One payment app payment answered paid for two QR sales, under two references.
  WriteVersion2Journal(file, R"sql(
INSERT INTO sales (state, recorded_at, reference, service, endpoint, payment_means, amount,
                   sale_code, sale_message, rrn, trace_no, masked_pan, qr_proof)
  VALUES ('qr_paid', '2024-05-01T12:00:00+08:00', 'QR1', 'S', '/ajax/pass_mpmsale', 'qr', 5000,
          '000', 'PAID', '413800000001', '000777', 'PASS APP', 'P1'),
         ('qr_paid', '2024-05-01T12:01:00+08:00', 'QR2', 'S', '/ajax/pass_mpmsale', 'qr', 5000,
          '000', 'PAID', '413800000001', '000777', 'PASS APP', 'P2');
)sql");

  // The rows name no id, so the fresh table numbers them 1 and 2.
  SaleRecord charge = testing::SampleSale("QR1");
  EXPECT_EQ(JournalQrSaleClaimed(charge, "P1"), 1);
  // This charge matches the second row in reference, proof and amount. What stands in its way is
  // the rrn 413800000001 and trace number 000777 that the row shares with the payment just
  // claimed.
  charge.reference = "QR2";
  EXPECT_EQ(JournalQrSaleClaimed(charge, "P2"), kNoJournalEntry) << "the same payment";
  const auto entries = ListJournal(false);
  ASSERT_THAT(entries, SizeIs(2));
  EXPECT_EQ(entries[0].state, JournalState::SaleRecorded);
  EXPECT_EQ(entries[1].state, JournalState::QrPaid) << "left for a person to look at";
}

// Unlike JournalSaleRequested, this request looks at earlier sales of the reference first and
// returns kNoJournalEntry when one of them is paid.
TEST_F(SaleJournalTest, AQrSaleIsNotCreatedUnderAReferenceAlreadyPaid) {
  SaleRecord intent = testing::SampleSale("QR1");
  intent.paymentMeans = PaymentMeans::QR;
  const std::int64_t unpaid = JournalQrSaleRequested(intent);
  ASSERT_NE(unpaid, kNoJournalEntry);
  // The higher id shows that a second entry was made rather than the first one returned.
  EXPECT_GT(JournalQrSaleRequested(intent), unpaid) << "an unpaid one may be created again";

  // A card sale blocks a QR sale of its reference too, so the loop tries one reference paid by
  // each means.
  testing::JournalTakenSale(testing::SampleSale("CARD1"));
  paidQrSale("PROOF");
  for (const std::string reference : {"CARD1", "QR1"}) {
    intent.reference = reference;
    EXPECT_EQ(JournalQrSaleRequested(intent), kNoJournalEntry) << reference;
    // Each refusal adds a line of its own, so the newest line belongs to the reference just tried.
    EXPECT_THAT(logLines.back(), HasSubstr("the reference already has a paid sale")) << reference;
  }
}

}  // namespace
}  // namespace zk
