// Logger: a byte-stream writer over one log file that starts a new file before the current one
// would pass its size limit. The full file is renamed to a time-stamped backup
// (prefix-YYYY-MM-DDThh-mm-ss.mmm.ext beside it); a maintenance thread compresses backups with
// gzip and deletes those beyond a count or an age. Files in the folder that do not carry a backup
// name are never touched.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/record.hpp"

namespace zk {

struct LoggerSettings {
  std::string Filename;    // the current file; its folder also holds the backups
  int MaxSize = 0;         // megabytes (1048576 bytes); 0 means 100
  int MaxAge = 0;          // days a backup is kept, by the time stamp in its name; 0 means for ever
  int MaxBackups = 0;      // backups kept (a backup and its .gz count once); 0 means all
  bool LocalTime = false;  // backup time stamps in local time rather than UTC
  bool Compress = false;   // gzip backups
  std::uint8_t LogEndCharacter = 0;  // written after every write; 0 means none
};
ZK_RECORD(LoggerSettings, ZK_FIELD(Filename, "filename"), ZK_FIELD(MaxSize, "maxsize"),
          ZK_FIELD(MaxAge, "maxage"), ZK_FIELD(MaxBackups, "maxbackups"),
          ZK_FIELD(LocalTime, "localtime"), ZK_FIELD(Compress, "compress"),
          ZK_FIELD(LogEndCharacter, "log_end_character"));

// The text of a failure, or nothing on success.
using LogError = std::optional<std::string>;

struct LogWriteResult {
  std::int64_t count = 0;  // bytes that reached the file, the end character included
  LogError error;
};

struct LoggerHooks {
  // Time of rotation (backup names) and of the age limit.
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
  // Called on the maintenance thread after every pass, with the pass's result.
  std::function<void(const LogError&)> maintenanceDone;
};

namespace detail {

// Owns one open file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Closes now; returns the errno of a failed close, else 0.
  int close();

 private:
  int fd_ = -1;
};

// Wake-up signals with room for one: an offer while one is pending is dropped.
class WakeupQueue {
 public:
  void offer();
  // Blocks until a signal arrives (true) or the queue is closed (false).
  bool wait();
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool closed_ = false;
};

}  // namespace detail

class Logger {
 public:
  explicit Logger(LoggerSettings settings, LoggerHooks hooks = {});
  // Stops the maintenance thread (after a pass in progress) and closes the file.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const LoggerSettings& settings() const { return settings_; }

  // Appends bytes and the end character, rotating first when they would pass the size limit.
  // Bytes longer than the limit are refused whole.
  LogWriteResult Write(std::string_view bytes);
  // Closes the current file; the next write opens it again.
  LogError Close();
  // Moves the current file to a backup now, whatever its size.
  LogError Rotate();

 private:
  // The base name of Filename split at its last dot; backups are prefix-stamp.ext.
  struct NameParts {
    static NameParts of(const std::string& filename);
    std::string prefix;
    std::string ext;  // with the dot; empty when there is none
  };
  struct Backup {
    std::string name;
    std::chrono::system_clock::time_point stamp;
  };

  std::int64_t maxBytes() const;
  std::string backupName(std::chrono::system_clock::time_point at) const;
  std::optional<std::chrono::system_clock::time_point> timeFromName(std::string_view name,
                                                                    std::string_view ext) const;

  LogError openExistingOrNew(std::int64_t writeLength);
  LogError openNew();
  LogError rotate();
  LogError closeFile();
  LogWriteResult writeRecord(std::string_view bytes);

  void mill();
  void millLoop();
  LogError millRunOnce() const;
  LogError oldLogFiles(std::vector<Backup>& backups) const;

  const LoggerSettings settings_;
  const LoggerHooks hooks_;
  const std::filesystem::path dir_;
  const NameParts name_;

  std::mutex mu_;  // over size_ and file_
  std::int64_t size_ = 0;
  detail::UniqueFd file_;

  detail::WakeupQueue millWakeups_;
  std::thread millThread_;  // started by the first mill(), which runs under mu_
};

}  // namespace zk
