#include "settings/registry_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace zk {
namespace {

// Long enough to outlast any other writer's transaction (they are a few statements each).
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;
constexpr char kSeparator = '\\';
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kOthersAccess = 077;  // the group's and everyone else's bits

// Keys are named by their full path and point at their parent ("" for a top-level key), so a
// key's subkeys are one indexed lookup away.
constexpr const char* kSchema = R"sql(
CREATE TABLE reg_keys (
  path TEXT PRIMARY KEY COLLATE NOCASE,
  parent TEXT NOT NULL COLLATE NOCASE
) WITHOUT ROWID;
CREATE INDEX reg_keys_parent ON reg_keys(parent);
CREATE TABLE reg_values (
  key TEXT NOT NULL COLLATE NOCASE REFERENCES reg_keys(path) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data TEXT NOT NULL,
  PRIMARY KEY (key, name)
) WITHOUT ROWID;
)sql";

[[noreturn]] void fail(sqlite3* db) {
  throw RegistryError(sqlite3_errmsg(db));
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text) {
    check(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  Statement& bind(int index, int value) {
    check(sqlite3_bind_int(stmt_, index, value));
    return *this;
  }
  // True while there is a row to read.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_);
  }
  std::string text(int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  int integer(int column) { return sqlite3_column_int(stmt_, column); }
  // Executes a statement that returns no rows, leaving it ready to be bound and run again.
  void run() {
    step();
    sqlite3_reset(stmt_);
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (auto end = path.find(kSeparator); end != std::string::npos;
       start = end + 1, end = path.find(kSeparator, start))
    names.push_back(path.substr(start, end - start));
  names.push_back(path.substr(start));
  return names;
}

// Creates the folders and the file itself, so the file (and SQLite's -wal and -shm files, which
// copy its mode) is private to the service account from the first byte.
void prepareFile(const std::string& file) {
  const auto folder = std::filesystem::path(file).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) throw RegistryError("cannot create " + folder.string() + ": " + ec.message());
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, kPrivateMode);
  if (fd < 0) throw RegistryError("cannot create " + file + ": " + std::strerror(errno));
  ::close(fd);
}

// A store made before its files were private, or copied in by hand, keeps its mode: take the
// group's and others' access away from the file and its side files before it is used.
void makePrivate(const std::string& file) {
  for (const std::string& name : {file, file + "-wal", file + "-shm"}) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) throw RegistryError("cannot open " + name + ": " + std::strerror(errno));
    struct stat st {};
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    // Anything but a file is left to SQLite to refuse.
    const bool loose = S_ISREG(st.st_mode) && (st.st_mode & kOthersAccess) != 0;
    if (error == 0 && loose && ::fchmod(fd, kPrivateMode) != 0) error = errno;
    ::close(fd);
    if (error != 0)
      throw RegistryError("cannot make " + name + " private: " + std::strerror(error));
  }
}

}  // namespace

void RegistryStore::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

RegistryStore RegistryStore::connect(const std::string& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  RegistryStore store(raw);
  if (rc != SQLITE_OK) {
    if (!raw) throw RegistryError(sqlite3_errstr(rc));
    fail(raw);
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  store.exec("PRAGMA foreign_keys = ON");
  // A full sync on commit: a committed setting survives a crash of the process or the machine.
  store.exec("PRAGMA synchronous = FULL");
  return store;
}

RegistryStore RegistryStore::open(const std::string& file) {
  makePrivate(file);
  return connect(file, SQLITE_OPEN_READWRITE);
}

RegistryStore RegistryStore::create(const std::string& file) {
  prepareFile(file);
  makePrivate(file);
  RegistryStore store = connect(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Readers never wait for a writer; the mode is kept in the file.
  store.exec("PRAGMA journal_mode = WAL");
  store.ensureSchema();
  return store;
}

void RegistryStore::exec(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_.get());
}

void RegistryStore::rollback() noexcept {
  sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void RegistryStore::ensureSchema() {
  auto version = [this] {
    Statement query(db_.get(), "PRAGMA user_version");
    return query.step() ? query.integer(0) : 0;
  };
  if (version() == kSchemaVersion) return;
  immediate([&] {
    if (version() != 0) return;
    exec(kSchema);
    exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  });
}

std::optional<std::string> RegistryStore::readString(const std::string& path,
                                                     const std::string& name) {
  Statement query(db_.get(), "SELECT type, data FROM reg_values WHERE key = ? AND name = ?");
  query.bind(1, path).bind(2, name);
  if (!query.step() || query.integer(0) != static_cast<int>(ValueType::String)) return {};
  return query.text(1);
}

bool RegistryStore::keyExists(const std::string& path) {
  Statement query(db_.get(), "SELECT 1 FROM reg_keys WHERE path = ?");
  query.bind(1, path);
  return query.step();
}

void RegistryStore::createKey(const std::string& path) {
  Statement insert(db_.get(), "INSERT OR IGNORE INTO reg_keys (path, parent) VALUES (?, ?)");
  std::string parent;
  for (const auto& name : splitPath(path)) {
    if (name.empty()) throw RegistryError("invalid key path \"" + path + "\": empty key name");
    std::string key = parent.empty() ? name : parent + kSeparator + name;
    insert.bind(1, key).bind(2, parent).run();
    parent = std::move(key);
  }
}

void RegistryStore::setValue(const std::string& path, const std::string& name, ValueType type,
                             const std::string& data) {
  Statement upsert(
      db_.get(),
      "INSERT INTO reg_values (key, name, type, data) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
  upsert.bind(1, path).bind(2, name).bind(3, static_cast<int>(type)).bind(4, data).run();
}

bool RegistryStore::deleteKey(const std::string& path) {
  Statement remove(db_.get(),
                   "DELETE FROM reg_keys WHERE path = ? AND NOT EXISTS "
                   "(SELECT 1 FROM reg_keys AS sub WHERE sub.parent = reg_keys.path)");
  remove.bind(1, path).run();
  return sqlite3_changes(db_.get()) > 0;
}

std::vector<RegistryValue> RegistryStore::values() {
  Statement query(db_.get(), "SELECT key, name, type, data FROM reg_values ORDER BY key, name");
  std::vector<RegistryValue> out;
  while (query.step())
    out.push_back(
        {query.text(0), query.text(1), static_cast<ValueType>(query.integer(2)), query.text(3)});
  return out;
}

}  // namespace zk
