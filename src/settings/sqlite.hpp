// The SQLite access the settings store and the sale journal share: one connection per operation
// (nothing shared between threads or carried across fork()), prepared statements, write
// transactions, and SQLite's own text on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zk {

// Any failure of a store file; what() carries SQLite's or the system's text, never a value.
struct SqliteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace sqlite {

class Statement {
 public:
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;

  // Binds the arguments to the parameters in order.
  template <class... Args>
  Statement& bind(const Args&... args) {
    int index = 0;
    (bindOne(++index, args), ...);
    return *this;
  }
  // True while there is a row to read.
  bool step();
  // Steps a statement that returns no rows, leaving it ready to be bound and run again.
  void run();
  // Empty for NULL.
  std::string text(int column);
  std::int64_t integer(int column);

 private:
  friend class Database;
  Statement(sqlite3* db, const char* sql);
  void bindOne(int index, std::string_view text);
  void bindOne(int index, std::int64_t value);
  void check(int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens an existing file for reading and writing.
  static Database open(const std::string& file);
  // Opens the file for writing, creating it (mode 0600, so that SQLite's -wal and -shm files,
  // which take its mode, are private from the first byte) and its folders when missing. WAL:
  // readers never wait for the writer.
  static Database create(const std::string& file);

  void exec(const char* sql);
  Statement prepare(const char* sql);
  // Runs one statement that changes rows; the number of rows it changed.
  template <class... Args>
  int change(const char* sql, const Args&... args) {
    prepare(sql).bind(args...).run();
    return changes();
  }
  // The row id of the last row inserted.
  std::int64_t lastId();

  // Runs f inside BEGIN IMMEDIATE ... COMMIT: the write lock is taken before anything is read, so
  // a read-modify-write in f is atomic against other threads and processes. Rolls back when f
  // throws.
  template <class F>
  void immediate(F&& f) {
    exec("BEGIN IMMEDIATE");
    try {
      f();
    } catch (...) {
      rollback();
      throw;
    }
    exec("COMMIT");
  }

  // Creates the schema in a file that has none (user_version 0) and marks it with version; under
  // the write lock, so two first writers do not both create it.
  void ensureSchema(int version, const char* schema);
  // The schema version the file is marked with (0: none yet).
  std::int64_t userVersion();

  // Takes the write lock, writes and rolls back: throws as a real write would when the file
  // cannot be written, is damaged, or stays locked past the busy time-out. Changes nothing.
  void probeWrite();

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  Database(const std::string& file, int flags);
  int changes();
  void rollback() noexcept;

  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace sqlite
}  // namespace zk
