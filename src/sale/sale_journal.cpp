#include "sale/sale_journal.hpp"

#include <cstdlib>
#include <ctime>

#include "core/card_number.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"
#include "settings/sqlite.hpp"

namespace zk {
namespace {

constexpr int kSchemaVersion = 3;
constexpr const char* kOperatorSuccess = "000";

// Indexed by the enumerators' values.
constexpr std::string_view kStateNames[] = {"sale_requested",    "qr_created",   "sale_declined",
                                            "sale_unknown",      "qr_paid",      "sale_recorded",
                                            "operator_answered", "confirmed",    "not_confirmed",
                                            "settled",           "not_dispensed"};
constexpr std::string_view kMeansNames[] = {"card", "qr"};

// The table of the current version, without its version stamp.
constexpr const char* kSalesTable = R"sql(
CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  state TEXT NOT NULL
    CHECK (state IN ('sale_requested', 'qr_created', 'sale_declined', 'sale_unknown', 'qr_paid',
                     'sale_recorded', 'operator_answered', 'confirmed', 'not_confirmed',
                     'settled', 'not_dispensed')),
  recorded_at TEXT NOT NULL,
  reference TEXT NOT NULL,
  service TEXT NOT NULL,
  endpoint TEXT NOT NULL,
  payment_means TEXT NOT NULL CHECK (payment_means IN ('card', 'qr')),
  amount INTEGER NOT NULL,
  sale_code TEXT NOT NULL,
  sale_message TEXT NOT NULL,
  rrn TEXT NOT NULL,
  trace_no TEXT NOT NULL,
  masked_pan TEXT NOT NULL,
  answered_at TEXT,
  operator_code TEXT,
  operator_detail TEXT,
  confirmation_at TEXT,
  confirmation_error TEXT,
  number TEXT NOT NULL DEFAULT '',
  qr_proof TEXT NOT NULL DEFAULT '',
  dispense_error TEXT NOT NULL DEFAULT '',
  payment_request TEXT NOT NULL DEFAULT ''
);
CREATE INDEX sales_state ON sales(state);
CREATE INDEX sales_reference ON sales(reference);
CREATE TABLE write_check (id INTEGER PRIMARY KEY CHECK (id = 1), checked_at TEXT NOT NULL);
)sql";

constexpr const char* kStampVersion = "PRAGMA user_version = 3";

// The older versions' states are a subset of today's: their entries carry over as they are.
constexpr const char* kSetAsideOld = R"sql(
DROP INDEX sales_state;
ALTER TABLE sales RENAME TO sales_old;
)sql";
constexpr const char* kCopyVersion1 = R"sql(
INSERT INTO sales (id, state, recorded_at, reference, service, endpoint, payment_means, amount,
                   sale_code, sale_message, rrn, trace_no, masked_pan, answered_at, operator_code,
                   operator_detail, confirmation_at, confirmation_error)
  SELECT * FROM sales_old;
DROP TABLE sales_old;
)sql";
// Version 2 left a payment that is never confirmed to the device service as not confirmed, so
// it was listed for reconciliation for ever: the operator's "000" settled it.
constexpr const char* kCopyVersion2 = R"sql(
INSERT INTO sales (id, state, recorded_at, reference, service, endpoint, payment_means, amount,
                   sale_code, sale_message, rrn, trace_no, masked_pan, answered_at, operator_code,
                   operator_detail, confirmation_at, confirmation_error, number, qr_proof)
  SELECT * FROM sales_old;
DROP TABLE sales_old;
UPDATE sales SET state = 'settled', confirmation_error = ''
  WHERE state = 'not_confirmed' AND operator_code = '000'
    AND confirmation_error = 'this payment is not confirmed to the device service';
)sql";

// The states of a QR sale a charge has claimed: every state after the charge.
constexpr const char* kClaimedStates =
    "('sale_recorded', 'operator_answered', 'confirmed', 'not_confirmed', 'settled', "
    "'not_dispensed')";
// The states of a sale whose money was taken: a paid QR sale, and every state after the charge.
constexpr const char* kPaidStates =
    "('qr_paid', 'sale_recorded', 'operator_answered', 'confirmed', 'not_confirmed', 'settled', "
    "'not_dispensed')";

// Whether another QR sale `other` in one of `states` holds the same payment as `sale`: the same
// payment request, or the same RRN and trace number. A payment app's payment is one sale,
// whatever reference it was asked under.
std::string samePaymentHeld(const std::string& sale, const char* states) {
  return "EXISTS (SELECT 1 FROM sales AS other WHERE other.id <> " + sale +
         ".id AND other.payment_means = 'qr' AND other.state IN " + states +
         " AND ((other.payment_request <> '' AND other.payment_request = " + sale +
         ".payment_request) OR (other.rrn <> '' AND other.rrn = " + sale +
         ".rrn AND other.trace_no = " + sale + ".trace_no)))";
}

// The sales not settled: every state but declined (no money was taken), confirmed, and settled (the
// operator accepted a payment that is never confirmed), named one by one so that counting them
// reads the state index alone.
constexpr const char* kUnsettledCondition =
    " AND state IN ('sale_requested', 'qr_created', 'sale_unknown', 'qr_paid', 'sale_recorded', "
    "'operator_answered', 'not_confirmed', 'not_dispensed')";

constexpr const char* kSelect =
    "SELECT id, state, recorded_at, reference, service, endpoint, payment_means, amount, "
    "sale_code, sale_message, rrn, trace_no, masked_pan, answered_at, operator_code, "
    "operator_detail, confirmation_at, confirmation_error, number, dispense_error FROM sales";

template <class E, std::size_t N>
E fromName(const std::string_view (&names)[N], std::string_view name) {
  const auto* found = std::find(std::begin(names), std::end(names), name);
  if (found == std::end(names))
    throw JournalError("unknown value \"" + std::string(name) + "\" in the journal");
  return static_cast<E>(found - std::begin(names));
}

// Local time with its UTC offset, e.g. 2024-05-01T13:14:15+08:00.
std::string localTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::string stamp(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local));
  stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

using sqlite::Statement;

// Brings a journal of an older version (0: a new file) to the current one.
void upgrade(sqlite::Database& journal, std::int64_t from) {
  if (from != 0) journal.exec(kSetAsideOld);
  journal.exec(kSalesTable);
  if (from == 1) journal.exec(kCopyVersion1);
  if (from == 2) journal.exec(kCopyVersion2);
  journal.exec(kStampVersion);
}

// Under the write lock, so two first writers do not both create or upgrade the table.
void ensureSchema(sqlite::Database& journal) {
  if (journal.userVersion() == kSchemaVersion) return;
  journal.immediate([&] {
    const std::int64_t from = journal.userVersion();
    if (from < kSchemaVersion) upgrade(journal, from);
  });
}

// Opens an existing journal, upgrading one of an older version.
sqlite::Database openJournal(const std::string& file) {
  auto journal = sqlite::Database::open(file);
  ensureSchema(journal);
  return journal;
}

// Opens an existing journal for a reader that needs no free space (a full disk): the index of its
// write-ahead log is kept in memory rather than in a shared file, which takes the file's lock
// for as long as the reader is open.
sqlite::Database openJournalAlone(const std::string& file) {
  auto journal = sqlite::Database::open(file);
  journal.exec("PRAGMA locking_mode = EXCLUSIVE");
  ensureSchema(journal);
  return journal;
}

// Opens the journal for writing, creating the file, its folders and its table. A full sync on
// commit: a committed step survives a crash of the process or of the machine.
sqlite::Database createJournal(const std::string& file) {
  auto journal = sqlite::Database::create(file);
  journal.exec("PRAGMA synchronous = FULL");
  ensureSchema(journal);
  return journal;
}

// Runs one journal step. A failure is logged and swallowed: the customer's money is already taken,
// so the sale must go on even when the disk is full or the journal is damaged.
template <class F>
void journalStep(const std::string& what, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    StdLog("Sale journal: cannot record %s: %s", what.c_str(), e.what());
  }
}

// The entry of a payment about to be asked of the device service; its id.
std::int64_t insertIntent(sqlite::Database& journal, const SaleRecord& intent) {
  journal.change(
      "INSERT INTO sales (state, recorded_at, reference, service, endpoint, payment_means, "
      "amount, sale_code, sale_message, rrn, trace_no, masked_pan, number) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      JournalStateName(JournalState::SaleRequested), localTimestamp(), intent.reference,
      intent.service, intent.endpoint, PaymentMeansName(intent.paymentMeans), intent.amount,
      intent.saleCode, MaskCardData(intent.saleMessage), intent.rrn, intent.traceNo,
      MaskPan(intent.maskedPan), intent.number);
  return journal.lastId();
}

std::string entryLabel(std::int64_t id) {
  return "entry " + std::to_string(id);
}

JournalEntry readEntry(Statement& row) {
  JournalEntry entry;
  entry.id = row.integer(0);
  entry.state = fromName<JournalState>(kStateNames, row.text(1));
  entry.recordedAt = row.text(2);
  entry.sale.reference = row.text(3);
  entry.sale.service = row.text(4);
  entry.sale.endpoint = row.text(5);
  entry.sale.paymentMeans = fromName<PaymentMeans>(kMeansNames, row.text(6));
  entry.sale.amount = row.integer(7);
  entry.sale.saleCode = row.text(8);
  entry.sale.saleMessage = row.text(9);
  entry.sale.rrn = row.text(10);
  entry.sale.traceNo = row.text(11);
  entry.sale.maskedPan = row.text(12);
  entry.answeredAt = row.text(13);
  entry.operatorCode = row.text(14);
  entry.operatorDetail = row.text(15);
  entry.confirmationAt = row.text(16);
  entry.confirmationError = row.text(17);
  entry.sale.number = row.text(18);
  entry.dispenseError = row.text(19);
  return entry;
}

std::vector<JournalEntry> listEntries(sqlite::Database journal, bool unconfirmedOnly) {
  const std::string sql = std::string(kSelect) + " WHERE 1" +
                          (unconfirmedOnly ? kUnsettledCondition : "") + " ORDER BY id";
  Statement query = journal.prepare(sql.c_str());
  std::vector<JournalEntry> entries;
  while (query.step()) entries.push_back(readEntry(query));
  return entries;
}

// The newest sale of the reference whose money was taken; 0 when there is none.
std::int64_t paidEntryOf(sqlite::Database& journal, const std::string& reference) {
  const std::string sql =
      std::string("SELECT MAX(id) FROM sales WHERE reference = ? AND state IN ") + kPaidStates;
  Statement query = journal.prepare(sql.c_str());
  query.bind(reference);
  return query.step() ? query.integer(0) : 0;
}

// The newest QR sale of the reference that awaits its inquiry's answer; 0 when there is none.
std::int64_t awaitingInquiry(sqlite::Database& journal, const std::string& reference) {
  Statement query = journal.prepare(
      "SELECT MAX(id) FROM sales WHERE payment_means = 'qr' AND reference = ? AND "
      "state IN ('qr_created', 'sale_unknown')");
  query.bind(reference);
  return query.step() ? query.integer(0) : 0;
}

// Whether the payment entry `id` now holds was taken by another QR sale before.
bool paidBefore(sqlite::Database& journal, std::int64_t id) {
  const std::string sql =
      "SELECT " + samePaymentHeld("sales", kPaidStates) + " FROM sales WHERE id = ?";
  Statement query = journal.prepare(sql.c_str());
  query.bind(id);
  return query.step() && query.integer(0) != 0;
}

}  // namespace

std::string JournalFile() {
  if (auto chosen = glJournalFile.get(); !chosen.empty()) return chosen;
  const char* env = std::getenv("ZERKIOSK_JOURNAL");
  return env && *env ? env : kDefaultJournalFile;
}

void SetJournalFile(std::string file) {
  glJournalFile.set(std::move(file));
}

std::string_view PaymentMeansName(PaymentMeans means) {
  return kMeansNames[static_cast<std::size_t>(means)];
}

std::string_view JournalStateName(JournalState state) {
  return kStateNames[static_cast<std::size_t>(state)];
}

std::int64_t JournalSaleRequested(const SaleRecord& intent) {
  std::int64_t id = kNoJournalEntry;
  journalStep("sale " + intent.reference, [&] {
    auto journal = createJournal(JournalFile());
    id = insertIntent(journal, intent);
  });
  return id;
}

std::int64_t JournalQrSaleRequested(const SaleRecord& intent) {
  std::int64_t id = kNoJournalEntry;
  journalStep("QR sale " + intent.reference, [&] {
    auto journal = createJournal(JournalFile());
    journal.immediate([&] {
      if (const std::int64_t paid = paidEntryOf(journal, intent.reference))
        throw JournalError("the reference already has a paid sale, " + entryLabel(paid));
      id = insertIntent(journal, intent);
    });
  });
  return id;
}

CardIntent JournalCardSaleRequested(const SaleRecord& intent) {
  CardIntent result{CardIntent::NotWritable};
  journalStep("sale " + intent.reference, [&] {
    auto journal = createJournal(JournalFile());
    // Under the write lock: of several charges of one reference at once, one finds the others.
    journal.immediate([&] {
      Statement taken = journal.prepare(
          "SELECT id FROM sales WHERE reference = ? AND state NOT IN (?, ?) LIMIT 1");
      taken.bind(intent.reference, JournalStateName(JournalState::SaleDeclined),
                 JournalStateName(JournalState::QrCreated));
      if (taken.step()) {
        result = {CardIntent::ReferenceTaken, taken.integer(0)};
        return;
      }
      result = {CardIntent::Recorded, insertIntent(journal, intent)};
    });
  });
  return result;
}

void JournalSaleOutcome(std::int64_t id, JournalState outcome, const SaleRecord& reported) {
  if (id == kNoJournalEntry) return;  // already logged when the sale was not recorded
  journalStep("the device's answer for " + entryLabel(id), [&] {
    const bool changed =
        createJournal(JournalFile())
            .change(
                "UPDATE sales SET state = ?, reference = COALESCE(NULLIF(?, ''), reference), "
                "sale_code = ?, sale_message = ?, rrn = ?, trace_no = ?, masked_pan = ? "
                "WHERE id = ? AND state IN ('sale_requested', 'qr_created', 'sale_unknown')",
                JournalStateName(outcome), reported.reference, reported.saleCode,
                MaskCardData(reported.saleMessage), reported.rrn, reported.traceNo,
                MaskPan(reported.maskedPan), id);
    if (!changed) throw JournalError("no sale awaiting the device's answer");
  });
}

void JournalQrInquiry(JournalState outcome, const SaleRecord& reported, const std::string& proof) {
  journalStep("the inquiry of QR sale " + reported.reference, [&] {
    auto journal = createJournal(JournalFile());
    journal.immediate([&] {
      const std::int64_t id = awaitingInquiry(journal, reported.reference);
      if (id == 0) throw JournalError("no QR sale of this reference awaits an inquiry");
      journal.change(
          "UPDATE sales SET state = ?, sale_code = ?, sale_message = ?, rrn = ?, trace_no = ?, "
          "masked_pan = ?, qr_proof = ?, payment_request = ? WHERE id = ?",
          JournalStateName(outcome), reported.saleCode, MaskCardData(reported.saleMessage),
          reported.rrn, reported.traceNo, MaskPan(reported.maskedPan), proof,
          reported.paymentRequest, id);
      // The answer for a payment request paid before, under this reference or another, pays
      // nothing new: the entry stays as it was.
      if (outcome == JournalState::QrPaid && paidBefore(journal, id))
        throw JournalError("its payment (request \"" + reported.paymentRequest +
                           "\") was taken by another sale before");
    });
  });
}

std::int64_t JournalQrSaleClaimed(const SaleRecord& charge, const std::string& proof) {
  std::int64_t id = kNoJournalEntry;
  journalStep("the charge of QR sale " + charge.reference, [&] {
    auto journal = createJournal(JournalFile());
    // A payment is claimed once ever, also when the journal holds it twice.
    const std::string sql =
        "UPDATE sales SET state = ?, service = ?, endpoint = ? WHERE id = (SELECT MAX(id) FROM "
        "sales AS claimed WHERE payment_means = 'qr' AND state = 'qr_paid' AND reference = ? AND "
        "amount = ? AND qr_proof <> '' AND qr_proof = ? AND NOT " +
        samePaymentHeld("claimed", kClaimedStates) + ") RETURNING id";
    Statement claim = journal.prepare(sql.c_str());
    claim.bind(JournalStateName(JournalState::SaleRecorded), charge.service, charge.endpoint,
               charge.reference, charge.amount, proof);
    if (!claim.step()) throw JournalError("no paid QR sale matches the charge");
    id = claim.integer(0);
    claim.step();  // completes the statement, so the change is committed here
  });
  return id;
}

void JournalOperatorOutcome(std::int64_t id, const std::string& code,
                            const std::string& billIdOrError) {
  if (id == kNoJournalEntry) return;  // already logged when the sale was not recorded
  journalStep("the operator's answer for " + entryLabel(id), [&] {
    const bool changed =
        createJournal(JournalFile())
            .change(
                "UPDATE sales SET state = ?, answered_at = ?, operator_code = ?, "
                "operator_detail = ? WHERE id = ? AND state = ?",
                JournalStateName(JournalState::OperatorAnswered), localTimestamp(), code,
                billIdOrError, id, JournalStateName(JournalState::SaleRecorded));
    if (!changed) throw JournalError("no sale awaiting the operator's answer");
  });
}

void JournalConfirmationSent(std::int64_t id, bool sent, const std::string& error) {
  if (id == kNoJournalEntry) return;  // already logged when the sale was not recorded
  journalStep("the confirmation for " + entryLabel(id), [&] {
    const auto state = sent ? JournalState::Confirmed : JournalState::NotConfirmed;
    const bool changed = createJournal(JournalFile())
                             .change(
                                 "UPDATE sales SET state = ?, confirmation_at = ?, "
                                 "confirmation_error = ? WHERE id = ? AND state = ? AND "
                                 "operator_code = ?",
                                 JournalStateName(state), localTimestamp(), MaskCardData(error), id,
                                 JournalStateName(JournalState::OperatorAnswered),
                                 std::string_view(kOperatorSuccess));
    if (!changed) throw JournalError("no sale the operator accepted awaits its confirmation");
  });
}

void JournalSettledWithoutConfirmation(std::int64_t id) {
  if (id == kNoJournalEntry) return;  // already logged when the sale was not recorded
  journalStep("the settlement of " + entryLabel(id), [&] {
    const bool changed = createJournal(JournalFile())
                             .change(
                                 "UPDATE sales SET state = ? WHERE id = ? AND state = ? AND "
                                 "operator_code = ?",
                                 JournalStateName(JournalState::Settled), id,
                                 JournalStateName(JournalState::OperatorAnswered),
                                 std::string_view(kOperatorSuccess));
    if (!changed) throw JournalError("no sale the operator accepted awaits its settlement");
  });
}

std::optional<UndispensedSale> JournalNotDispensed(const std::string& reference,
                                                   const std::string& error) {
  std::optional<UndispensedSale> found;
  journalStep("the failed hand-out of " + reference, [&] {
    auto journal = createJournal(JournalFile());
    Statement mark = journal.prepare(
        "UPDATE sales SET state = ?, dispense_error = ? WHERE id = (SELECT MAX(id) FROM sales "
        "WHERE reference = ? AND operator_code = ? AND state IN (?, ?, ?, ?)) "
        "RETURNING id, amount");
    mark.bind(JournalStateName(JournalState::NotDispensed), error, reference,
              std::string_view(kOperatorSuccess), JournalStateName(JournalState::Confirmed),
              JournalStateName(JournalState::NotConfirmed), JournalStateName(JournalState::Settled),
              JournalStateName(JournalState::NotDispensed));
    if (!mark.step()) return;  // nothing was sold under this reference: nothing to record
    found = UndispensedSale{mark.integer(0), mark.integer(1)};
    mark.step();  // completes the statement, so the change is committed here
  });
  return found;
}

std::optional<std::string> JournalWriteFailure() {
  try {
    createJournal(JournalFile())
        .change("INSERT OR REPLACE INTO write_check (id, checked_at) VALUES (1, ?)",
                localTimestamp());
    return std::nullopt;
  } catch (const std::exception& e) {
    return JournalFile() + ": " + e.what();
  }
}

std::vector<JournalEntry> ListJournal(bool unconfirmedOnly) {
  const std::string file = JournalFile();
  try {
    return listEntries(openJournal(file), unconfirmedOnly);
  } catch (const JournalError& e) {
    try {
      return listEntries(openJournalAlone(file), unconfirmedOnly);
    } catch (const JournalError&) {
      throw JournalError(file + ": " + e.what());
    }
  }
}

std::int64_t CountUnsettledSales() {
  const std::string file = JournalFile();
  if (!std::filesystem::exists(file)) return 0;
  try {
    auto journal = openJournal(file);
    Statement count = journal.prepare(
        (std::string("SELECT COUNT(*) FROM sales WHERE 1") + kUnsettledCondition).c_str());
    return count.step() ? count.integer(0) : 0;
  } catch (const JournalError& e) {
    throw JournalError(file + ": " + e.what());
  }
}

void LogJournalState() {
  if (auto failure = JournalWriteFailure())
    LOGError("Sale journal: cannot be written, card sales are refused until it can: %s",
             failure->c_str());
  try {
    const std::int64_t count = CountUnsettledSales();
    LOGInfo("Sale journal: %lld entries not settled (zerkiosk-settings journal --unconfirmed)",
            static_cast<long long>(count));
  } catch (const JournalError& e) {
    LOGError("Sale journal: cannot count the entries not settled: %s", e.what());
  }
}

}  // namespace zk
