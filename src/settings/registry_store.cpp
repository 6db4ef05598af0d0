/*
 * Maps a tree of named keys and typed values onto two SQLite tables, one row per key and one per
 * value. A value row refers to its key, so a key has to be created before its value is set, and
 * deleting the key takes its values along. create prepares the file and its tables; open expects
 * both, and a file lacking the tables fails at the first statement that uses them.
 */
#include "settings/registry_store.hpp"

#include <cstdint>

namespace zk {
namespace {

// ensureSchema applies kSchema only to a file still marked 0, so raising this number does not
// alter tables that exist.
constexpr int kSchemaVersion = 1;
constexpr char kSeparator = '\\';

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

// An empty name is kept: "A\" gives "A" and "", which lets createKey reject it.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (auto end = path.find(kSeparator); end != std::string::npos;
       start = end + 1, end = path.find(kSeparator, start))
    names.push_back(path.substr(start, end - start));
  names.push_back(path.substr(start));
  return names;
}

}  // namespace

RegistryStore::RegistryStore(sqlite::Database db) : db_(std::move(db)) {
  // SQLite sets this per connection; without it ON DELETE CASCADE would do nothing and deleteKey
  // would leave values behind.
  db_.exec("PRAGMA foreign_keys = ON");
  // A full sync on commit: a committed setting survives a crash of the process or the machine.
  db_.exec("PRAGMA synchronous = FULL");
}

RegistryStore RegistryStore::open(const std::string& file) {
  return RegistryStore(sqlite::Database::open(file));
}

RegistryStore RegistryStore::create(const std::string& file) {
  RegistryStore store(sqlite::Database::create(file));
  store.db_.ensureSchema(kSchemaVersion, kSchema);
  return store;
}

std::optional<std::string> RegistryStore::readString(const std::string& path,
                                                     const std::string& name) {
  auto query = db_.prepare("SELECT type, data FROM reg_values WHERE key = ? AND name = ?");
  query.bind(path, name);
  if (!query.step() || query.integer(0) != static_cast<int>(ValueType::String)) return {};
  return query.text(1);
}

bool RegistryStore::keyExists(const std::string& path) {
  auto query = db_.prepare("SELECT 1 FROM reg_keys WHERE path = ?");
  query.bind(path);
  return query.step();
}

void RegistryStore::createKey(const std::string& path) {
  auto insert = db_.prepare("INSERT OR IGNORE INTO reg_keys (path, parent) VALUES (?, ?)");
  std::string parent;
  // For "A\B\C" this inserts A, A\B and A\B\C, parents first, skipping those present. An empty
  // name throws after the levels above it went in, so run this inside immediate() to have them
  // undone.
  for (const auto& name : splitPath(path)) {
    if (name.empty()) throw RegistryError("invalid key path \"" + path + "\": empty key name");
    std::string key = parent.empty() ? name : parent + kSeparator + name;
    insert.bind(key, parent).run();
    parent = std::move(key);
  }
}

void RegistryStore::setValue(const std::string& path, const std::string& name, ValueType type,
                             const std::string& data) {
  db_.change(
      "INSERT INTO reg_values (key, name, type, data) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data",
      path, name, static_cast<std::int64_t>(type), data);
}

bool RegistryStore::deleteKey(const std::string& path) {
  // Check and delete are one statement, so no other connection can add a subkey in between. Rows
  // removed by the cascade are not counted, so the count is 1 or 0.
  return db_.change(
             "DELETE FROM reg_keys WHERE path = ? AND NOT EXISTS "
             "(SELECT 1 FROM reg_keys AS sub WHERE sub.parent = reg_keys.path)",
             path) > 0;
}

std::vector<RegistryValue> RegistryStore::values() {
  auto query = db_.prepare("SELECT key, name, type, data FROM reg_values ORDER BY key, name");
  std::vector<RegistryValue> out;
  while (query.step())
    out.push_back(
        {query.text(0), query.text(1), static_cast<ValueType>(query.integer(2)), query.text(3)});
  return out;
}

}  // namespace zk
