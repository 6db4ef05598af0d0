#include "sale/sale_journal.hpp"

#include <cstdlib>
#include <ctime>

#include "core/card_number.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"
#include "settings/sqlite.hpp"

namespace zk {
namespace {

constexpr int kSchemaVersion = 2;
constexpr const char* kOperatorSuccess = "000";

// Indexed by the enumerators' values.
constexpr std::string_view kStateNames[] = {"sale_requested",    "qr_created", "sale_declined",
                                            "sale_unknown",      "qr_paid",    "sale_recorded",
                                            "operator_answered", "confirmed",  "not_confirmed"};
constexpr std::string_view kMeansNames[] = {"card", "qr"};

// The table of the current version, without its version stamp.
constexpr const char* kSalesTable = R"sql(
CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  state TEXT NOT NULL
    CHECK (state IN ('sale_requested', 'qr_created', 'sale_declined', 'sale_unknown', 'qr_paid',
                     'sale_recorded', 'operator_answered', 'confirmed', 'not_confirmed')),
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
  qr_proof TEXT NOT NULL DEFAULT ''
);
CREATE INDEX sales_state ON sales(state);
)sql";

constexpr const char* kStampVersion = "PRAGMA user_version = 2";

// Version 1 knew only taken sales: its states are a subset, its entries carry over as they are.
constexpr const char* kFromVersion1 = R"sql(
DROP INDEX sales_state;
ALTER TABLE sales RENAME TO sales_v1;
)sql";
constexpr const char* kCopyVersion1 = R"sql(
INSERT INTO sales (id, state, recorded_at, reference, service, endpoint, payment_means, amount,
                   sale_code, sale_message, rrn, trace_no, masked_pan, answered_at, operator_code,
                   operator_detail, confirmation_at, confirmation_error)
  SELECT * FROM sales_v1;
DROP TABLE sales_v1;
)sql";

constexpr const char* kSelect =
    "SELECT id, state, recorded_at, reference, service, endpoint, payment_means, amount, "
    "sale_code, sale_message, rrn, trace_no, masked_pan, answered_at, operator_code, "
    "operator_detail, confirmation_at, confirmation_error, number FROM sales";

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
  if (from == 1) journal.exec(kFromVersion1);
  journal.exec(kSalesTable);
  if (from == 1) journal.exec(kCopyVersion1);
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
  return entry;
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
    journal.change(
        "INSERT INTO sales (state, recorded_at, reference, service, endpoint, payment_means, "
        "amount, sale_code, sale_message, rrn, trace_no, masked_pan, number) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        JournalStateName(JournalState::SaleRequested), localTimestamp(), intent.reference,
        intent.service, intent.endpoint, PaymentMeansName(intent.paymentMeans), intent.amount,
        intent.saleCode, intent.saleMessage, intent.rrn, intent.traceNo, MaskPan(intent.maskedPan),
        intent.number);
    id = journal.lastId();
  });
  return id;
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
                reported.saleMessage, reported.rrn, reported.traceNo, MaskPan(reported.maskedPan),
                id);
    if (!changed) throw JournalError("no sale awaiting the device's answer");
  });
}

void JournalQrInquiry(JournalState outcome, const SaleRecord& reported, const std::string& proof) {
  journalStep("the inquiry of QR sale " + reported.reference, [&] {
    const bool changed =
        createJournal(JournalFile())
            .change(
                "UPDATE sales SET state = ?, sale_code = ?, sale_message = ?, rrn = ?, "
                "trace_no = ?, masked_pan = ?, qr_proof = ? WHERE id = (SELECT MAX(id) FROM sales "
                "WHERE payment_means = 'qr' AND reference = ? AND "
                "state IN ('qr_created', 'sale_unknown'))",
                JournalStateName(outcome), reported.saleCode, reported.saleMessage, reported.rrn,
                reported.traceNo, MaskPan(reported.maskedPan), proof, reported.reference);
    if (!changed) throw JournalError("no QR sale of this reference awaits an inquiry");
  });
}

std::int64_t JournalQrSaleClaimed(const SaleRecord& charge, const std::string& proof) {
  std::int64_t id = kNoJournalEntry;
  journalStep("the charge of QR sale " + charge.reference, [&] {
    auto journal = createJournal(JournalFile());
    Statement claim = journal.prepare(
        "UPDATE sales SET state = ?, service = ?, endpoint = ? WHERE id = (SELECT MAX(id) FROM "
        "sales WHERE payment_means = 'qr' AND state = 'qr_paid' AND reference = ? AND "
        "amount = ? AND qr_proof <> '' AND qr_proof = ?) RETURNING id");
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
                                 JournalStateName(state), localTimestamp(), error, id,
                                 JournalStateName(JournalState::OperatorAnswered),
                                 std::string_view(kOperatorSuccess));
    if (!changed) throw JournalError("no sale the operator accepted awaits its confirmation");
  });
}

std::vector<JournalEntry> ListJournal(bool unconfirmedOnly) {
  const std::string file = JournalFile();
  try {
    auto journal = openJournal(file);
    // A declined sale took no money; every other one is settled only once confirmed.
    const std::string sql =
        std::string(kSelect) +
        (unconfirmedOnly ? " WHERE state NOT IN (?, ?) ORDER BY id" : " ORDER BY id");
    Statement query = journal.prepare(sql.c_str());
    if (unconfirmedOnly)
      query.bind(JournalStateName(JournalState::Confirmed),
                 JournalStateName(JournalState::SaleDeclined));
    std::vector<JournalEntry> entries;
    while (query.step()) entries.push_back(readEntry(query));
    return entries;
  } catch (const JournalError& e) {
    throw JournalError(file + ": " + e.what());
  }
}

void LogUnsettledSales() {
  try {
    const std::size_t count =
        std::filesystem::exists(JournalFile()) ? ListJournal(/*unconfirmedOnly=*/true).size() : 0;
    LOGInfo("Sale journal: %zu entries not settled (zerkiosk-settings journal --unconfirmed)",
            count);
  } catch (const JournalError& e) {
    LOGError("Sale journal: cannot count the entries not settled: %s", e.what());
  }
}

}  // namespace zk
