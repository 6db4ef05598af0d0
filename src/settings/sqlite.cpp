/*
 * Wraps the SQLite C interface in owning types that turn error codes into SqliteError. Opening a
 * Database first narrows the permissions of its files, then connects; statements are prepared on
 * it, bound, stepped and finalized by their destructor. Writes that belong together run in an
 * immediate transaction, which does not nest, so ensureSchema (when it has tables to create) and
 * probeWrite must be called outside one.
 */
#include "settings/sqlite.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace zk::sqlite {
namespace {

// Long enough to outlast another writer's transaction (a few statements each).
constexpr int kBusyTimeoutMs = 10000;
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kOthersAccess = 077;  // the group's and everyone else's bits

[[noreturn]] void fail(sqlite3* db) {
  throw SqliteError(sqlite3_errmsg(db));
}

void prepareFile(const std::string& file) {
  const auto folder = std::filesystem::path(file).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) throw SqliteError("cannot create " + folder.string() + ": " + ec.message());
  // Without O_TRUNC or O_EXCL an existing store is opened with its contents untouched; the mode
  // applies only to a file made here.
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, kPrivateMode);
  if (fd < 0) throw SqliteError("cannot create " + file + ": " + std::strerror(errno));
  ::close(fd);
}

// A file made before its files were private, or copied in by hand, keeps its mode: take the
// group's and others' access away from the file and its side files before it is used.
void makePrivate(const std::string& file) {
  for (const std::string& name : {file, file + "-wal", file + "-shm"}) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) throw SqliteError("cannot open " + name + ": " + std::strerror(errno));
    struct stat st {};
    // If fstat fails, st stays zeroed, so loose is false and no mode is changed. The cause is
    // saved because close may overwrite errno.
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    // Anything but a file is left to SQLite to refuse.
    const bool loose = S_ISREG(st.st_mode) && (st.st_mode & kOthersAccess) != 0;
    if (error == 0 && loose && ::fchmod(fd, kPrivateMode) != 0) error = errno;
    ::close(fd);
    if (error != 0) throw SqliteError("cannot make " + name + " private: " + std::strerror(error));
  }
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db);
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

// The source is left with null, which sqlite3_finalize ignores, so the statement is finalized
// once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_);
}

void Statement::run() {
  step();
  // SQLite refuses new bindings on a statement that has been stepped but not reset.
  sqlite3_reset(stmt_);
}

std::string Statement::text(int column) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
}

std::int64_t Statement::integer(int column) {
  return sqlite3_column_int64(stmt_, column);
}

void Statement::bindOne(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before the
  // step.
  check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindOne(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
}

void Statement::check(int rc) {
  if (rc != SQLITE_OK) fail(db_);
}

void Database::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

Database::Database(const std::string& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // A failed open can still hand back a handle that must be closed, so db_ owns it before rc is
  // looked at; raw is null only when SQLite had no memory for it.
  db_.reset(raw);
  if (rc != SQLITE_OK) {
    if (!raw) throw SqliteError(sqlite3_errstr(rc));
    fail(raw);
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
}

Database Database::open(const std::string& file) {
  makePrivate(file);
  return Database(file, SQLITE_OPEN_READWRITE);
}

Database Database::create(const std::string& file) {
  prepareFile(file);
  makePrivate(file);
  Database db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // WAL mode is recorded in the file, so open need not set it again.
  db.exec("PRAGMA journal_mode = WAL");
  return db;
}

void Database::exec(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_.get());
}

Statement Database::prepare(const char* sql) {
  return Statement(db_.get(), sql);
}

int Database::changes() {
  return sqlite3_changes(db_.get());
}

std::int64_t Database::lastId() {
  return sqlite3_last_insert_rowid(db_.get());
}

void Database::rollback() noexcept {
  sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::probeWrite() {
  // Writing the version back unchanged is a write that needs no table, so the probe does not
  // depend on the schema.
  const std::string rewrite = "PRAGMA user_version = " + std::to_string(userVersion());
  exec("BEGIN IMMEDIATE");
  try {
    exec(rewrite.c_str());
  } catch (...) {
    rollback();
    throw;
  }
  rollback();
}

std::int64_t Database::userVersion() {
  Statement query = prepare("PRAGMA user_version");
  return query.step() ? query.integer(0) : 0;
}

void Database::ensureSchema(int version, const char* schema) {
  if (userVersion() == version) return;
  immediate([&] {
    // Another process may have made the tables between the first check and the lock. The version
    // is part of the transaction, so tables and mark commit together.
    if (userVersion() != 0) return;
    exec(schema);
    exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
  });
}

}  // namespace zk::sqlite
