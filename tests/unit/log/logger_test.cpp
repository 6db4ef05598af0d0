/*
 * Exercises the size-limited log file: appending records, rotating the full file into a
 * time-stamped backup, and the maintenance that compresses or deletes backups on a separate
 * thread. LoggerHooks supplies a fixed clock, which makes backup names and ages predictable, and a
 * callback that hands each maintenance result to Passes. A maintenance test lays out files,
 * rotates to wake the thread, waits on Passes and only then inspects the folder. Passes has to be
 * declared before the logger that reports to it, so that it is destroyed later.
 */
#include "log/logger.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::system_clock;
using ::testing::ElementsAre;
using testing::listDir;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

using Names = std::set<std::string>;

// MaxSize is counted in this unit: a setting of 10 allows 10485760 bytes.
constexpr std::int64_t kMB = 1048576;
// 2023-07-04T13:14:35.123 UTC, the moment every rotation in these tests happens.
const system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2023} / 7 / 4} + 13h + 14min + 35s + 123ms;

// The mask drops the file type bits, leaving a value that compares directly with 0600. If stat
// fails, the test is marked failed and the zeroed structure yields 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// gzread returns 0 at the end of the data and a negative number on error, so n == 0 after the loop
// means that the whole file was decoded. A failed open leaves a null handle, for which the loop
// and gzclose are both skipped.
std::string gunzip(const fs::path& path) {
  const std::unique_ptr<gzFile_s, int (*)(gzFile)> in(gzopen(path.c_str(), "rb"), gzclose);
  std::string content;
  char buffer[4096];
  int n = 0;
  while (in && (n = gzread(in.get(), buffer, sizeof buffer)) > 0) content.append(buffer, n);
  EXPECT_TRUE(in && n == 0) << "not a readable gzip file: " << path;
  return content;
}

// Local time of the process in a POSIX time zone for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The value is copied before setenv runs, since the pointer from getenv may not survive a
    // change of the variable.
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // A variable that was unset before is removed again rather than left empty; tzset then makes
    // the C library take up the restored zone.
    previous_ ? ::setenv("TZ", previous_->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Results of maintenance passes, so tests wait for a pass instead of sleeping.
class Passes {
 public:
  // The result callback runs on the logger's maintenance thread, hence the lock. It keeps a
  // pointer to this object, which must outlive every logger given these hooks.
  LoggerHooks hooks(system_clock::time_point now = kNow) {
    return {[now] { return now; },
            [this](const LogError& result) {
              {
                std::lock_guard lock(mu_);
                results_.push_back(result);
              }
              // Notifying after the lock is released spares the woken test from blocking on the
              // mutex at once.
              cv_.notify_all();
            }};
  }
  // The count covers all results since construction, not just new ones. The predicate also catches
  // a pass that finished before the call. After 10 seconds the test is marked failed, but the
  // results so far are still returned, as a copy made under the lock.
  std::vector<LogError> waitFor(std::size_t count) {
    std::unique_lock lock(mu_);
    const bool done = cv_.wait_for(lock, 10s, [&] { return results_.size() >= count; });
    EXPECT_TRUE(done) << "maintenance pass did not run";
    return results_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<LogError> results_;
};

class LoggerTest : public ::testing::Test {
 protected:
  // The umask belongs to the process, so it is pinned here and put back later. Under 022 an
  // ordinary new file gets mode 0644, so a 0600 seen by a test must come from the logger or from
  // the test itself.
  void SetUp() override { previousUmask_ = ::umask(022); }
  void TearDown() override { ::umask(previousUmask_); }

  LoggerSettings settings(int maxSize = 10) const {
    LoggerSettings s;
    s.Filename = file.string();
    s.MaxSize = maxSize;
    return s;
  }
  // A file of the given size that costs no disk space.
  static void sparseFile(const fs::path& path, std::int64_t size) {
    // Growing an empty file leaves a hole that reads as zeros, so files close to the 10 MB limit
    // are quick to make.
    writeFile(path, "");
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
  }

  // Must stay above file, whose initializer reads dir.path.
  TempDir dir;
  fs::path file = dir.path / "zerkiosk.log";
  Passes passes;  // outlives the loggers of a test, whose threads report to it

 private:
  mode_t previousUmask_ = 0;
};

TEST_F(LoggerTest, SettingsCarryTheirFileKeys) {
  LoggerSettings s{"/var/log/k.log", 10, 1, 5, true, true, 3};
  EXPECT_EQ(encode(s).dump(),
            R"({"filename":"/var/log/k.log","maxsize":10,"maxage":1,"maxbackups":5,)"
            R"("localtime":true,"compress":true,"log_end_character":3})");
}

TEST_F(LoggerTest, EveryWriteIsFollowedByTheEndCharacterAndCountsIt) {
  struct Case {
    std::uint8_t end;
    std::int64_t count;
    std::string file;
  };
  const std::string record(100, 'x');
  // End character 3 adds one byte that is counted, 100 + 1 = 101. A value of 0 means no end
  // character, not a NUL byte.
  for (const Case& c :
       {Case{3, 101, record + "\x03" + record + "\x03"}, Case{0, 100, record + record}}) {
    SCOPED_TRACE(static_cast<int>(c.end));
    fs::remove(file);
    LoggerSettings s = settings();
    s.LogEndCharacter = c.end;
    Logger logger(s);
    const LogWriteResult first = logger.Write(record);
    EXPECT_EQ(first.count, c.count);
    EXPECT_EQ(first.error, std::nullopt);
    // Close does not finish the logger: the next Write opens the file again and appends to it.
    ASSERT_EQ(logger.Close(), std::nullopt);
    EXPECT_EQ(logger.Write(record).count, c.count);  // reopened and appended
    EXPECT_EQ(readFile(file), c.file);
    EXPECT_EQ(modeOf(file), 0600u);
  }
}

TEST_F(LoggerTest, ConcurrentWritesStayWholeRecords) {
  LoggerSettings s = settings();
  s.LogEndCharacter = 3;
  Logger logger(s);
  // The 12000 records take about 22 bytes each with their end character, far below the 10 MB
  // limit, so no rotation splits them over two files.
  constexpr int kThreads = 4, kRecords = 3000;
  // The order between threads is open, so a multiset is compared: a lost, doubled or interleaved
  // record still makes it differ.
  std::multiset<std::string> expected;
  {
    // The jthreads join when this block ends, so every record has been written before the file is
    // read.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&logger, t] {
        for (int n = 0; n < kRecords; ++n) {
          logger.Write("writer " + std::to_string(t) + " record " + std::to_string(n) + "\n");
        }
      });
      for (int n = 0; n < kRecords; ++n) {
        expected.insert("writer " + std::to_string(t) + " record " + std::to_string(n) + "\n");
      }
    }
  }
  std::multiset<std::string> records;
  std::istringstream content(readFile(file));
  // Splitting at the end character gives back whole records including their line feed. The file
  // ends with that character, so no empty record follows the last one.
  for (std::string record; std::getline(content, record, '\x03');) records.insert(record);
  EXPECT_EQ(records, expected);
}

TEST_F(LoggerTest, RefusesAWriteLongerThanTheSizeLimitWhole) {
  struct Case {
    int maxSize;
    std::int64_t length;
    LogError error;
  };
  // The limit is inclusive: 10485760 bytes are accepted and one more is refused. A MaxSize of 0
  // stands for 100 MB.
  const Case cases[] = {
      {10, 10 * kMB, std::nullopt},
      {10, 10 * kMB + 1, "write length 10485761 exceeds maximum file size 10485760"},
      {0, 100 * kMB + 1, "write length 104857601 exceeds maximum file size 104857600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    fs::remove(file);
    Logger logger(settings(c.maxSize));
    // Never read when refused, so its pages are never touched.
    const std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(c.length)]);
    if (!c.error) std::fill_n(bytes.get(), c.length, 'a');
    const LogWriteResult result = logger.Write({bytes.get(), static_cast<std::size_t>(c.length)});
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.count, c.error ? 0 : c.length);
    // A refused write leaves no trace, not even an empty file.
    EXPECT_EQ(fs::exists(file), !c.error);
  }
}

// The name of the backup a rotation at kNow makes of zerkiosk.log.
const std::string kBackup = "zerkiosk-2023-07-04T13-14-35.123.log";

TEST_F(LoggerTest, WriteRotatesOnlyWhenTheSumWouldExceedTheLimit) {
  struct Case {
    std::int64_t secondWrite;
    bool rotates;
  };
  // The file holds 10485000 + 700 = 10485700 bytes before the second write. Another 60 make
  // exactly 10485760, which still fits; 61 go one over, so the old file becomes the backup and the
  // new one holds just the second write.
  for (const Case& c : {Case{60, false}, Case{61, true}}) {
    SCOPED_TRACE(c.secondWrite);
    fs::remove_all(dir.path);
    fs::create_directory(dir.path);
    sparseFile(file, 10485000);
    Logger logger(settings(), passes.hooks());
    ASSERT_EQ(logger.Write(std::string(700, 'a')).count, 700);
    ASSERT_EQ(logger.Write(std::string(c.secondWrite, 'b')).error, std::nullopt);
    if (c.rotates) {
      EXPECT_EQ(listDir(dir.path), Names({"zerkiosk.log", kBackup}));
      EXPECT_EQ(fs::file_size(dir.path / kBackup), 10485700u);
      EXPECT_EQ(readFile(file), std::string(c.secondWrite, 'b'));
    } else {
      EXPECT_EQ(listDir(dir.path), Names({"zerkiosk.log"}));
      EXPECT_EQ(fs::file_size(file), 10 * kMB);
    }
  }
}

TEST_F(LoggerTest, FirstWriteRotatesAnExistingFileThatWouldReachTheLimit) {
  struct Case {
    std::int64_t existing;
    bool rotates;
  };
  // Opening an existing file is stricter than writing to an open one: reaching the limit already
  // rotates. With 60 bytes to write, a file 61 below the limit ends one byte short of it and
  // stays, while one 60 below would reach it and is moved away.
  for (const Case& c : {Case{10 * kMB - 61, false}, Case{10 * kMB - 60, true}}) {
    SCOPED_TRACE(c.existing);
    fs::remove_all(dir.path);
    fs::create_directory(dir.path);
    sparseFile(file, c.existing);
    Logger logger(settings(), passes.hooks());
    ASSERT_EQ(logger.Write(std::string(60, 'a')).error, std::nullopt);
    EXPECT_EQ(fs::exists(dir.path / kBackup), c.rotates);
    EXPECT_EQ(fs::file_size(file), c.rotates ? 60 : 10 * kMB - 1);
  }
}

TEST_F(LoggerTest, BackupNamesCarryTheRotationTimeInUtcOrLocalTime) {
  struct Case {
    std::string filename;
    bool localTime;
    std::string backup;
  };
  // The stamp goes before the last extension, so "kiosk.debug.txt" keeps "kiosk.debug" in front,
  // and a name without an extension gets it at the end. In the local time row, 13:14 UTC becomes
  // 21:14.
  const Case cases[] = {
      {"zerkiosk.log", false, "zerkiosk-2023-07-04T13-14-35.123.log"},
      {"zerkiosk.log", true, "zerkiosk-2023-07-04T21-14-35.123.log"},
      {"kiosk.debug.txt", false, "kiosk.debug-2023-07-04T13-14-35.123.txt"},
      {"kiosklog", false, "kiosklog-2023-07-04T13-14-35.123"},
  };
  // POSIX zone strings count hours west of Greenwich as positive, so -08 lies eight hours east.
  const ScopedTimeZone eightHoursEast("XYZ-08");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    const fs::path current = dir.path / c.filename;
    writeFile(current, "old");
    LoggerSettings s = settings();
    s.Filename = current.string();
    s.LocalTime = c.localTime;
    Logger logger(s, passes.hooks());
    ASSERT_EQ(logger.Rotate(), std::nullopt);
    EXPECT_EQ(readFile(dir.path / c.backup), "old");
    EXPECT_EQ(readFile(current), "");
    fs::remove(dir.path / c.backup);
  }
}

TEST_F(LoggerTest, NewFileKeepsTheModeOfTheFileItReplacesAndFoldersAreMade) {
  writeFile(file, "old");
  fs::permissions(file, fs::perms(0600));
  Logger logger(settings(), passes.hooks());
  ASSERT_EQ(logger.Rotate(), std::nullopt);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir.path / kBackup), 0600u);

  // Neither parent folder exists, so the first write has to create both, each open to the owner
  // alone.
  const fs::path nested = dir.path / "a" / "b" / "zerkiosk.log";
  LoggerSettings s = settings();
  s.Filename = nested.string();
  Logger fresh(s);
  ASSERT_EQ(fresh.Write("x").error, std::nullopt);
  EXPECT_EQ(modeOf(dir.path / "a"), 0700u);
  EXPECT_EQ(modeOf(dir.path / "a" / "b"), 0700u);
  EXPECT_EQ(modeOf(nested), 0600u);
}

// An older install left its log readable to others: appending to it, or moving it to a backup,
// takes that access away, and the files that follow never get it.
TEST_F(LoggerTest, LooseLogFilesBecomeTheServiceAccountsAlone) {
  for (const bool rotate : {false, true}) {
    SCOPED_TRACE(rotate ? "rotated" : "appended to");
    fs::remove(dir.path / kBackup);
    writeFile(file, "old");
    // Set in every round, because rewriting an existing file keeps its mode and the first round
    // left it at 0600.
    fs::permissions(file, fs::perms(0644));
    Logger logger(settings(), passes.hooks());
    ASSERT_EQ(rotate ? logger.Rotate() : logger.Write("x").error, std::nullopt);
    EXPECT_EQ(modeOf(file), 0600u);
    if (rotate) {
      EXPECT_EQ(modeOf(dir.path / kBackup), 0600u);
    }
  }
}

TEST_F(LoggerTest, FailuresToOpenOrWriteAreReturnedWithTheirCause) {
  // A plain file in the place of a folder makes stat fail with "Not a directory" rather than "not
  // found". A log file that is merely missing would be no error, since the logger would create it.
  const fs::path blocker = dir.path / "plain";
  writeFile(blocker, "");
  LoggerSettings underFile = settings();
  underFile.Filename = (blocker / "zerkiosk.log").string();
  Logger blocked(underFile);
  EXPECT_EQ(blocked.Write("x").error,
            "error getting log file info: stat " + underFile.Filename + ": Not a directory");
  // The same obstacle surfaces at a different step here: Rotate reports the folder it could not
  // make, Write the file it could not stat.
  EXPECT_EQ(blocked.Rotate(), "can't make directories for new logfile: mkdir " + blocker.string() +
                                  ": Not a directory");

  // A device that is always full: nothing is counted and the cause comes back.
  LoggerSettings full = settings();
  full.Filename = "/dev/full";
  full.LogEndCharacter = 3;
  Logger diskFull(full);
  const LogWriteResult result = diskFull.Write("line\n");
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(result.error, "write /dev/full: No space left on device");
}

// Maintenance: files are laid out, a rotation (which finds no current file, so makes no backup)
// wakes the maintenance thread, and the folder is inspected after that one pass.
struct MaintenanceCase {
  std::string name;
  // Zero turns this limit off, as it does for maxAge, which is counted in days.
  int maxBackups = 0;
  int maxAge = 0;
  bool compress = false;
  std::vector<std::string> before;
  std::vector<std::string> after;  // besides the current file
};

std::string backup(const std::string& stamp, const std::string& suffix = "") {
  return "zerkiosk-" + stamp + ".log" + suffix;
}

TEST_F(LoggerTest, MaintenanceAppliesCountAndAgeLimitsToBackupsOnly) {
  // The names tell the age at kNow, 13:14:35.123 on 4 July: 14:14 on 3 July is 23 hours earlier
  // and 12:14 is 25 hours earlier, which puts them on either side of a one-day limit.
  const std::string hourAgo = backup("2023-07-04T12-14-35.123");
  const std::string day23h = backup("2023-07-03T14-14-35.123");
  const std::string day25h = backup("2023-07-03T12-14-35.123");
  const std::string day26h = backup("2023-07-03T11-14-35.123");
  // Names that resemble a backup but miss on one point, such as month 13, no milliseconds or
  // another prefix. They must survive even with both limits at 1 and compression on.
  const std::vector<std::string> strangers = {"other.txt",
                                              "zerkiosk.txt",
                                              "zerkiosk-old.log",
                                              "zerkiosk-2023-13-03T12-14-35.123.log",
                                              "zerkiosk-2023-07-03T12-14-35.log",
                                              "kiosk-2023-07-03T12-14-35.123.log"};
  // In the first row the plain backup and its .gz share one stamp and use one of the two places,
  // day23h takes the second, and day25h is deleted as the third.
  std::vector<MaintenanceCase> cases = {
      {"a backup and its .gz count once",
       2,
       0,
       false,
       {hourAgo, hourAgo + ".gz", day23h + ".gz", day25h},
       {hourAgo, hourAgo + ".gz", day23h + ".gz"}},
      {"count within the limit",
       5,
       0,
       false,
       {hourAgo, hourAgo + ".gz", day25h},
       {hourAgo, hourAgo + ".gz", day25h}},
      {"older than a day by the name's time stamp",
       0,
       1,
       false,
       {hourAgo, day23h, day25h + ".gz", day26h},
       {hourAgo, day23h}},
      {"count then age", 1, 1, false, {day23h, day25h}, {day23h}},
      {"files that are not backups", 1, 1, true, strangers, strangers},
      {"no limits and no compression", 0, 0, false, {hourAgo, day26h}, {hourAgo, day26h}},
  };
  for (const MaintenanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path);
    fs::create_directory(dir.path);
    for (const std::string& name : c.before) writeFile(dir.path / name, name);
    // Its stamp is months past the one-day limit, so it would be deleted if folders were treated
    // as backups.
    fs::create_directory(dir.path / backup("2023-01-01T00-00-00.000"));  // a folder, not a backup
    LoggerSettings s = settings();
    s.MaxBackups = c.maxBackups;
    s.MaxAge = c.maxAge;
    s.Compress = c.compress;
    // Each case needs its own object: with a shared one, waitFor(1) would return at once on the
    // result of an earlier case. Declared before the logger, it also outlives the logger's thread.
    Passes casePasses;
    Logger logger(s, casePasses.hooks());
    ASSERT_EQ(logger.Rotate(), std::nullopt);
    EXPECT_THAT(casePasses.waitFor(1), ElementsAre(std::nullopt));
    Names expected(c.after.begin(), c.after.end());
    expected.insert({"zerkiosk.log", backup("2023-01-01T00-00-00.000")});
    EXPECT_EQ(listDir(dir.path), expected);
  }
}

TEST_F(LoggerTest, MaintenanceCompressesBackupsIntoGzipAndDeletesTheSource) {
  // The text contains the end character and is longer than the 4096-byte buffer of gunzip, so the
  // comparison covers control bytes and several reads.
  const std::string content =
      "2023/07/04 13:14:35 Backend Resp: {}\n\x03" + std::string(200000, 'z');
  writeFile(file, content);
  fs::permissions(file, fs::perms(0600));
  writeFile(dir.path / "other.txt", "keep");
  LoggerSettings s = settings();
  s.Compress = true;
  Logger logger(s, passes.hooks());
  ASSERT_EQ(logger.Rotate(), std::nullopt);  // the current file becomes the backup
  // Without this wait the folder could be listed while the thread is still compressing, with the
  // source and an unfinished .gz side by side.
  EXPECT_THAT(passes.waitFor(1), ElementsAre(std::nullopt));

  const fs::path gz = dir.path / (kBackup + ".gz");
  EXPECT_EQ(listDir(dir.path), Names({"zerkiosk.log", "other.txt", kBackup + ".gz"}));
  EXPECT_EQ(readFile(gz).substr(0, 3), "\x1f\x8b\x08");  // gzip magic, deflate
  EXPECT_EQ(gunzip(gz), content);
  EXPECT_EQ(modeOf(gz), 0600u);
  EXPECT_EQ(readFile(file), "");
}

TEST_F(LoggerTest, FailedCompressionKeepsTheSourceAndReportsWhy) {
  const std::string source = backup("2023-07-04T12-14-35.123");
  writeFile(dir.path / source, "data");
  fs::create_directory(dir.path / (source + ".gz"));  // the destination cannot be opened
  LoggerSettings s = settings();
  s.Compress = true;
  Logger logger(s, passes.hooks());
  ASSERT_EQ(logger.Rotate(), std::nullopt);
  // The pass hands its error to the callback; Rotate itself has already returned success, as
  // compression happens later on the other thread.
  EXPECT_THAT(passes.waitFor(1), ElementsAre("failed to open compressed log file: open " +
                                             (dir.path / source).string() + ".gz: Is a directory"));
  EXPECT_EQ(readFile(dir.path / source), "data");
}

}  // namespace
}  // namespace zk
