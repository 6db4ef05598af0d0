// The settings tree kept in one SQLite file: keys named by backslash-separated paths (compared
// without regard to case, like the Windows registry they stand in for), each holding named,
// typed values. One RegistryStore is one connection; open one per operation and drop it, so no
// connection is ever shared between threads or carried across fork().
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/sqlite.hpp"

namespace zk {

// Value types, numbered as the registry numbers them (REG_SZ, REG_DWORD).
enum class ValueType : int { String = 1, DWord = 4 };

struct RegistryValue {
  std::string Key;
  std::string Name;
  ValueType Type = ValueType::String;
  std::string Data;
};

// Any failure of the store; what() carries SQLite's or the system's text, never a value.
using RegistryError = SqliteError;

class RegistryStore {
 public:
  // Opens an existing store file. Throws RegistryError when it cannot.
  static RegistryStore open(const std::string& file);
  // Opens the store file for writing, creating it (mode 0600) and its folders when missing.
  static RegistryStore create(const std::string& file);

  // The string value `name` of key `path`; nothing when the key or value is missing or the value
  // is not a string.
  std::optional<std::string> readString(const std::string& path, const std::string& name);
  bool keyExists(const std::string& path);
  // Creates the key and every missing key above it.
  void createKey(const std::string& path);
  // Stores a value in an existing key.
  void setValue(const std::string& path, const std::string& name, ValueType type,
                const std::string& data);
  // Deletes a key and its values; a key that is missing or has subkeys is left alone (false).
  bool deleteKey(const std::string& path);
  // Every value of every key, ordered by key and name.
  std::vector<RegistryValue> values();

  // Runs f inside BEGIN IMMEDIATE ... COMMIT: the write lock is taken before anything is read,
  // so a read-modify-write in f is atomic against other threads and processes. Rolls back when
  // f throws.
  template <class F>
  void immediate(F&& f) {
    db_.immediate(std::forward<F>(f));
  }

  // Throws RegistryError unless a write would go through now; changes nothing.
  void probeWrite() { db_.probeWrite(); }

 private:
  explicit RegistryStore(sqlite::Database db);

  sqlite::Database db_;
};

}  // namespace zk
