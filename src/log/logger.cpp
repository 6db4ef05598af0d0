/*
 * Writes a byte stream to one log file, with a background thread to look after the backups. A
 * write opens the file on first use, rotates it when the next record would not fit, and appends
 * the record, with the descriptor and running size guarded by one mutex. Opening and rotating also
 * post a wake-up to the maintenance thread, which finds backups by name, deletes the surplus and
 * compresses the rest. That thread reads only members that are const after construction and works
 * on backup names, so it needs no lock and slow compression does not hold up writers. Stamp
 * formatting and parsing must agree exactly, since the name is the only record of a backup's age.
 */
#include "log/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <utility>

namespace zk {
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace detail {

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closes the descriptor held so far before taking the other one. The self-check matters because a
// self-move would otherwise close the descriptor and lose it. An error from that close is dropped
// here, so callers that need it call close() first, as rotate() does through closeFile().
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  close();
}

// The member becomes -1 before the system call, so a failed close is not repeated by the
// destructor, which might then hit a number already reused for another file. Closing an empty
// object succeeds.
int UniqueFd::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

// The flag is set under the mutex, so an offer made while the thread is busy or not yet waiting is
// remembered rather than lost.
void WakeupQueue::offer() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_one();
}

// Closing wins over a pending signal, so shutdown does not start one more pass. The signal is
// cleared before the pass begins: an offer made during the pass leads to another pass, which sees
// the files the first one may have missed.
bool WakeupQueue::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return pending_ || closed_; });
  if (closed_) return false;
  pending_ = false;
  return true;
}

void WakeupQueue::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_one();
}

}  // namespace detail

namespace {

using detail::UniqueFd;

constexpr std::int64_t kMegabyte = 1024 * 1024;
// Being 64-bit, this also makes the conditional in maxBytes() 64-bit, so a limit such as 4096 MB
// does not overflow an int when multiplied.
constexpr std::int64_t kDefaultMaxSizeMB = 100;
// Log lines name customers' numbers and transactions: the files are the service account's
// alone, also those an older install left readable to others.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;
constexpr mode_t kOwnerBits = 0700;
constexpr std::string_view kCompressSuffix = ".gz";
// Backup time stamps: year-month-dayThour-minute-second.milliseconds, d standing for a digit.
constexpr std::string_view kStampLayout = "dddd-dd-ddTdd-dd-dd.ddd";

// A file's mode without the group's and others' access.
mode_t ownerOnly(mode_t mode) {
  // For example, 0644 becomes 0600 and 0755 becomes 0700.
  return mode & kOwnerBits;
}

// The text of a failed system call on a path, e.g. "open /var/log/x: Permission denied".
std::string pathError(std::string_view op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Creates dir and its missing parents with kDirMode.
LogError makeDirectories(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  fs::path partial;
  // Walks down from the top, so each parent exists before its child is made. EEXIST is accepted
  // only when the path is a directory, which also covers another process creating it at the same
  // moment; a plain file in the way is reported as ENOTDIR.
  for (const fs::path& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), kDirMode) == 0) continue;
    if (errno != EEXIST) return pathError("mkdir", partial, errno);
    if (::stat(partial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return pathError("mkdir", partial, ENOTDIR);
    }
  }
  return {};
}

// Writes all of data; returns the bytes written and the errno that stopped it (0 if none).
std::pair<std::int64_t, int> writeAll(int fd, std::string_view data) {
  std::int64_t written = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns zero sets no errno; treating it as EIO keeps the loop from spinning
    // without progress.
    if (n <= 0) return {written, n < 0 ? errno : EIO};
    written += n;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {written, 0};
}

std::string formatStamp(system_clock::time_point at, bool local) {
  // Rounding down rather than towards zero keeps the remainder within 0 to 999, even before the
  // epoch. It is printed with three digits, 5 ms as ".005", because parseStamp() accepts only the
  // full 23 characters.
  const auto whole = std::chrono::floor<std::chrono::seconds>(at);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - whole).count();
  const std::time_t seconds = system_clock::to_time_t(whole);
  std::tm fields{};
  if (local) {
    localtime_r(&seconds, &fields);
  } else {
    gmtime_r(&seconds, &fields);
  }
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H-%M-%S", &fields);
  std::snprintf(text.data() + length, text.size() - length, ".%03d", static_cast<int>(millis));
  return text.data();
}

// Reads a stamp of kStampLayout as UTC; nothing when it is not one or names no valid moment.
std::optional<system_clock::time_point> parseStamp(std::string_view text) {
  if (text.size() != kStampLayout.size()) return std::nullopt;
  // Checks each position against the layout first, so number() below can subtract '0' without
  // meeting anything but digits.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kStampLayout[i] == 'd' ? !digit : text[i] != kStampLayout[i]) return std::nullopt;
  }
  const auto number = [text](std::size_t pos, std::size_t length) {
    unsigned value = 0;
    for (char c : text.substr(pos, length)) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year{static_cast<int>(number(0, 4))}, month{number(5, 2)},
                            day{number(8, 2)}};
  const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // The layout check lets through impossible values such as month 13 or hour 24; they are refused
  // here, so a file with such a name is not taken for a backup.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return sys_days{date} + hours{hour} + minutes{minute} + seconds{second} +
         milliseconds{number(20, 3)};
}

// Deflates everything readable from in into out as one gzip member; returns the cause of a failure.
LogError gzipCopy(int in, const std::string& src, int out, const std::string& dst) {
  z_stream stream{};
  // 16 added to the window bits asks zlib for the gzip wrapper rather than zlib's own.
  if (const int rc =
          deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
      rc != Z_OK) {
    return std::string("gzip: ") + zError(rc);
  }
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);
  std::array<unsigned char, 64 * 1024> input{};
  std::array<unsigned char, 64 * 1024> output{};
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const ssize_t n = ::read(in, input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pathError("read", src, errno);
    // End of input switches to Z_FINISH with no bytes to add, which makes deflate write out what
    // it still holds and the gzip trailer. An empty source therefore still gives a complete gzip
    // file.
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      // Only Z_STREAM_ERROR is fatal. Z_BUF_ERROR merely says there was nothing to do, as can
      // happen when the previous round filled the output buffer exactly.
      if (const int rc = deflate(&stream, flush); rc == Z_STREAM_ERROR) {
        return std::string("gzip: ") + zError(rc);
      }
      const std::size_t produced = output.size() - stream.avail_out;
      const std::string_view chunk(reinterpret_cast<const char*>(output.data()), produced);
      if (const int err = writeAll(out, chunk).second; err != 0)
        return pathError("write", dst, err);
    } while (stream.avail_out == 0);
  }
  return {};
}

// Compresses src into dst and deletes src; on failure dst is removed and src kept.
LogError compressLogFile(const std::string& src, const std::string& dst) {
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return "failed to open log file: " + pathError("open", src, errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0)
    return "failed to stat log file: " + pathError("stat", src, errno);
  // Truncating replaces a partial .gz left by an interrupted pass; its source is still there,
  // because the source is deleted last.
  UniqueFd out(
      ::open(dst.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, ownerOnly(st.st_mode)));
  if (!out) return "failed to open compressed log file: " + pathError("open", dst, errno);

  LogError cause = gzipCopy(in.get(), src, out.get(), dst);
  if (!cause) {
    // Some write errors surface only at close, so the result is checked before the source is
    // deleted.
    if (const int err = out.close()) cause = pathError("close", dst, err);
  }
  if (!cause) {
    if (const int err = in.close()) cause = pathError("close", src, err);
  }
  if (!cause && ::unlink(src.c_str()) != 0) cause = pathError("remove", src, errno);
  if (cause) {
    ::unlink(dst.c_str());
    return "failed to compress log file: " + *cause;
  }
  return {};
}

// A bare name such as app.log has an empty parent path, which cannot be opened as a folder, so it
// becomes ".".
fs::path folderOf(const std::string& filename) {
  const fs::path parent = fs::path(filename).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// The extension runs from the last dot of the base name.
Logger::NameParts Logger::NameParts::of(const std::string& filename) {
  const std::string base = fs::path(filename).filename();
  // Without a dot rfind returns npos, the largest value, and min turns it into the length, leaving
  // the extension empty. "a.b.log" splits into "a.b" and ".log".
  const auto dot = std::min(base.rfind('.'), base.size());
  return {base.substr(0, dot), base.substr(dot)};
}

Logger::Logger(LoggerSettings settings, LoggerHooks hooks)
    : settings_(std::move(settings)),
      hooks_(std::move(hooks)),
      dir_(folderOf(settings_.Filename)),
      name_(NameParts::of(settings_.Filename)) {}

// The queue is closed before the join, or the thread would wait for ever. The join must come
// before the members go, since the thread uses them and destroying a joinable std::thread ends the
// process. The descriptor is closed by its own destructor.
Logger::~Logger() {
  millWakeups_.close();
  if (millThread_.joinable()) millThread_.join();
}

LogWriteResult Logger::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  const auto length = static_cast<std::int64_t>(bytes.size());
  // With a limit of 1 MB a write of 1048577 bytes is refused here; rotating could not help, as it
  // would not fit even an empty file.
  if (length > maxBytes()) {
    return {0, "write length " + std::to_string(length) + " exceeds maximum file size " +
                   std::to_string(maxBytes())};
  }
  if (!file_) {
    if (LogError err = openExistingOrNew(length)) return {0, err};
  }
  if (size_ + length > maxBytes()) {
    if (LogError err = rotate()) return {0, err};
  }
  LogWriteResult result = writeRecord(bytes);
  // Bytes of a partly failed write are counted too, so the size keeps matching what reached the
  // file.
  size_ += result.count;
  return result;
}

LogError Logger::Close() {
  std::lock_guard lock(mu_);
  return closeFile();
}

LogError Logger::Rotate() {
  std::lock_guard lock(mu_);
  return rotate();
}

std::int64_t Logger::maxBytes() const {
  return (settings_.MaxSize == 0 ? kDefaultMaxSizeMB : settings_.MaxSize) * kMegabyte;
}

std::string Logger::backupName(system_clock::time_point at) const {
  return name_.prefix + "-" + formatStamp(at, settings_.LocalTime) + name_.ext;
}

std::optional<system_clock::time_point> Logger::timeFromName(std::string_view name,
                                                             std::string_view ext) const {
  const std::string head = name_.prefix + "-";
  // The length test keeps the subtraction below from wrapping when prefix and extension would
  // overlap in a short name.
  if (!name.starts_with(head) || !endsWith(name, ext) || name.size() < head.size() + ext.size()) {
    return std::nullopt;
  }
  return parseStamp(name.substr(head.size(), name.size() - head.size() - ext.size()));
}

// The data and the end character; a failed data write is reported rather than masked by the
// end character's write.
LogWriteResult Logger::writeRecord(std::string_view bytes) {
  auto [count, err] = writeAll(file_.get(), bytes);
  if (err == 0 && settings_.LogEndCharacter != 0) {
    const char end = static_cast<char>(settings_.LogEndCharacter);
    const auto [endCount, endErr] = writeAll(file_.get(), {&end, 1});
    count += endCount;
    err = endErr;
  }
  if (err != 0) return {count, pathError("write", settings_.Filename, err)};
  return {count, std::nullopt};
}

LogError Logger::openExistingOrNew(std::int64_t writeLength) {
  // Also covers backups left by an earlier run, which would otherwise wait for the next rotation.
  mill();
  struct stat st {};
  if (::stat(settings_.Filename.c_str(), &st) != 0) {
    if (errno == ENOENT) return openNew();
    return "error getting log file info: " + pathError("stat", settings_.Filename, errno);
  }
  // At the first write a file that would reach the limit exactly is rotated too.
  if (st.st_size + writeLength >= maxBytes()) return rotate();
  UniqueFd file(::open(settings_.Filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  // A file that exists but cannot be opened for appending is moved aside as a backup by openNew(),
  // and logging goes on in a fresh one.
  if (!file) return openNew();
  // Best effort: a file that cannot be tightened (another account's) is still written to.
  ::fchmod(file.get(), ownerOnly(st.st_mode));
  file_ = std::move(file);
  size_ = st.st_size;
  return {};
}

// Expects file_ to be closed already. If it fails, file_ stays empty and the next Write() tries to
// open the file again.
LogError Logger::openNew() {
  if (LogError err = makeDirectories(dir_)) {
    return "can't make directories for new logfile: " + *err;
  }
  const std::string& name = settings_.Filename;
  mode_t mode = kFileMode;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    mode = ownerOnly(st.st_mode);
    ::chmod(name.c_str(), mode);  // for the backup; best effort, as when appending
    const std::string backup = (dir_ / backupName(hooks_.now())).string();
    if (::rename(name.c_str(), backup.c_str()) != 0) {
      return "can't rename log file: " + pathError("rename", name + " " + backup, errno);
    }
  }
  UniqueFd file(::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode));
  if (!file) return "can't open new logfile: " + pathError("open", name, errno);
  file_ = std::move(file);
  size_ = 0;
  return {};
}

LogError Logger::rotate() {
  if (LogError err = closeFile()) return err;
  if (LogError err = openNew()) return err;
  mill();
  return {};
}

LogError Logger::closeFile() {
  if (const int err = file_.close()) return pathError("close", settings_.Filename, err);
  return {};
}

// Runs with mu_ held, so two writers cannot both start the thread. A Logger that is never written
// to or rotated has no thread.
void Logger::mill() {
  if (!millThread_.joinable()) millThread_ = std::thread(&Logger::millLoop, this);
  millWakeups_.offer();
}

void Logger::millLoop() {
  while (millWakeups_.wait()) {
    const LogError result = millRunOnce();
    // The hook must not destroy the Logger, whose destructor joins this very thread.
    if (hooks_.maintenanceDone) hooks_.maintenanceDone(result);
  }
}

LogError Logger::millRunOnce() const {
  if (settings_.MaxBackups == 0 && settings_.MaxAge == 0 && !settings_.Compress) return {};
  std::vector<Backup> backups;
  if (LogError err = oldLogFiles(backups)) return err;

  std::vector<Backup> remove;
  if (settings_.MaxBackups > 0 && static_cast<std::size_t>(settings_.MaxBackups) < backups.size()) {
    std::set<std::string> preserved;
    std::vector<Backup> remaining;
    // The list is newest first, so the surplus is the oldest. With a limit of 2 and the files
    // c.log, c.log.gz, b.log and a.log, the set grows 1, 1, 2, 3 and only a.log is removed.
    for (Backup& backup : backups) {
      std::string_view counted = backup.name;
      if (endsWith(counted, kCompressSuffix)) counted.remove_suffix(kCompressSuffix.size());
      preserved.emplace(counted);
      const bool beyond = preserved.size() > static_cast<std::size_t>(settings_.MaxBackups);
      (beyond ? remove : remaining).push_back(std::move(backup));
    }
    backups = std::move(remaining);
  }
  if (settings_.MaxAge > 0) {
    const auto cutoff = hooks_.now() - std::chrono::hours(24) * settings_.MaxAge;
    std::vector<Backup> remaining;
    for (Backup& backup : backups) {
      (backup.stamp < cutoff ? remove : remaining).push_back(std::move(backup));
    }
    backups = std::move(remaining);
  }

  LogError first;
  // One failing file does not stop the pass; the rest are still handled and the first error is
  // returned.
  const auto keepFirst = [&first](LogError err) {
    if (!first) first = std::move(err);
  };
  for (const Backup& backup : remove) {
    const std::string path = (dir_ / backup.name).string();
    if (::unlink(path.c_str()) != 0) keepFirst(pathError("remove", path, errno));
  }
  if (settings_.Compress) {
    for (const Backup& backup : backups) {
      if (endsWith(backup.name, kCompressSuffix)) continue;
      const std::string path = (dir_ / backup.name).string();
      keepFirst(compressLogFile(path, path + std::string(kCompressSuffix)));
    }
  }
  return first;
}

LogError Logger::oldLogFiles(std::vector<Backup>& backups) const {
  if (LogError err = makeDirectories(dir_)) {
    return "can't make directories for new logfile: " + *err;
  }
  const std::string compressedExt = name_.ext + std::string(kCompressSuffix);
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    std::string name = it->path().filename();
    auto stamp = timeFromName(name, name_.ext);
    // The two attempts cannot both match, since the part between prefix and extension must have
    // the exact stamp length.
    if (!stamp) stamp = timeFromName(name, compressedExt);
    if (stamp) backups.push_back({std::move(name), *stamp});
  }
  if (ec) return "can't read log file directory: open " + dir_.string() + ": " + ec.message();
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.stamp > b.stamp; });
  return {};
}

}  // namespace zk
