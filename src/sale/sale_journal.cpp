#include "sale/sale_journal.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "core/card_number.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

// Long enough to outlast another writer's transaction (one statement each).
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;
constexpr const char* kOperatorSuccess = "000";

// Indexed by the enumerators' values.
constexpr std::string_view kStateNames[] = {"sale_recorded", "operator_answered", "confirmed",
                                            "not_confirmed"};
constexpr std::string_view kMeansNames[] = {"card", "qr"};

constexpr const char* kSchema = R"sql(
CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  state TEXT NOT NULL
    CHECK (state IN ('sale_recorded', 'operator_answered', 'confirmed', 'not_confirmed')),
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
  confirmation_error TEXT
);
CREATE INDEX sales_state ON sales(state);
PRAGMA user_version = 1;
)sql";

constexpr const char* kSelect =
    "SELECT id, state, recorded_at, reference, service, endpoint, payment_means, amount, "
    "sale_code, sale_message, rrn, trace_no, masked_pan, answered_at, operator_code, "
    "operator_detail, confirmation_at, confirmation_error FROM sales";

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

[[noreturn]] void fail(sqlite3* db) {
  throw JournalError(sqlite3_errmsg(db));
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the arguments to the parameters in order.
  template <class... Args>
  Statement& bind(const Args&... args) {
    int index = 0;
    (bindOne(++index, args), ...);
    return *this;
  }
  // True while there is a row to read.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_);
  }
  // Empty for NULL.
  std::string text(int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }

 private:
  void bindOne(int index, std::string_view text) {
    check(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void bindOne(int index, std::int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One connection, opened per operation: nothing is shared between threads or across fork().
class Connection {
 public:
  // Opens an existing journal.
  static Connection open(const std::string& file) {
    return Connection(file, SQLITE_OPEN_READWRITE);
  }
  // Opens the journal for writing, creating the file (mode 0600), its folders and its table.
  static Connection create(const std::string& file) {
    prepareFile(file);
    Connection journal(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // WAL with a full sync on commit: a committed step survives a crash of the process or of the
    // machine, and the settings tool can read while the kiosk writes.
    journal.exec("PRAGMA journal_mode = WAL");
    journal.exec("PRAGMA synchronous = FULL");
    journal.ensureSchema();
    return journal;
  }

  Statement prepare(const char* sql) { return Statement(db_.get(), sql); }
  // Runs one statement that changes rows; false when it changed none.
  template <class... Args>
  bool change(const char* sql, const Args&... args) {
    prepare(sql).bind(args...).step();
    return sqlite3_changes(db_.get()) > 0;
  }
  std::int64_t lastId() { return sqlite3_last_insert_rowid(db_.get()); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };

  Connection(const std::string& file, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
      if (!raw) throw JournalError(sqlite3_errstr(rc));
      fail(raw);
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  }

  // Creates the folders and the file itself, so the file (and SQLite's -wal and -shm files,
  // which take its mode) is private to the service account from the first byte.
  static void prepareFile(const std::string& file) {
    const auto folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) throw JournalError("cannot create " + folder.string() + ": " + ec.message());
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw JournalError("cannot create " + file + ": " + std::strerror(errno));
    ::close(fd);
  }

  void exec(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_.get());
  }

  void ensureSchema() {
    auto version = [this] {
      Statement query = prepare("PRAGMA user_version");
      return query.step() ? query.integer(0) : 0;
    };
    if (version() == kSchemaVersion) return;
    // Under the write lock, so two first writers do not both create the table.
    exec("BEGIN IMMEDIATE");
    try {
      if (version() == 0) exec(kSchema);
    } catch (...) {
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    exec("COMMIT");
  }

  std::unique_ptr<sqlite3, Closer> db_;
};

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

std::int64_t JournalSaleStarted(const SaleRecord& sale) {
  std::int64_t id = kNoJournalEntry;
  journalStep("sale " + sale.reference, [&] {
    auto journal = Connection::create(JournalFile());
    journal.change(
        "INSERT INTO sales (state, recorded_at, reference, service, endpoint, payment_means, "
        "amount, sale_code, sale_message, rrn, trace_no, masked_pan) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        JournalStateName(JournalState::SaleRecorded), localTimestamp(), sale.reference,
        sale.service, sale.endpoint, PaymentMeansName(sale.paymentMeans), sale.amount,
        sale.saleCode, sale.saleMessage, sale.rrn, sale.traceNo, MaskPan(sale.maskedPan));
    id = journal.lastId();
  });
  return id;
}

void JournalOperatorOutcome(std::int64_t id, const std::string& code,
                            const std::string& billIdOrError) {
  if (id == kNoJournalEntry) return;  // already logged when the sale was not recorded
  journalStep("the operator's answer for " + entryLabel(id), [&] {
    const bool changed =
        Connection::create(JournalFile())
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
    const bool changed = Connection::create(JournalFile())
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
    auto journal = Connection::open(file);
    // Only a sale the operator accepted can be confirmed, so every other state is unconfirmed.
    const std::string sql =
        std::string(kSelect) + (unconfirmedOnly ? " WHERE state <> ? ORDER BY id" : " ORDER BY id");
    Statement query = journal.prepare(sql.c_str());
    if (unconfirmedOnly) query.bind(JournalStateName(JournalState::Confirmed));
    std::vector<JournalEntry> entries;
    while (query.step()) entries.push_back(readEntry(query));
    return entries;
  } catch (const JournalError& e) {
    throw JournalError(file + ": " + e.what());
  }
}

}  // namespace zk
