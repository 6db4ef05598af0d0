#include "update/staged_build.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zk {
namespace {

namespace fs = std::filesystem;

std::string errnoText(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

fs::path besideExecutable(const fs::path& executable, const char* suffix) {
  return executable.parent_path() / ("." + executable.filename().string() + suffix);
}

// A new file that nobody else made: whatever had the name (a leftover, a planted link) is removed
// first, and O_EXCL refuses to follow a link that appears in between.
int createAfresh(const fs::path& path, mode_t mode) {
  std::error_code ec;
  fs::remove(path, ec);
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The renames reach the disk too; a folder that cannot be synced changes nothing about the
// outcome, so it is not reported.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path NewExecutablePath(const fs::path& executable) {
  return besideExecutable(executable, ".new");
}

fs::path TrialRecordPath(const fs::path& executable) {
  return besideExecutable(executable, ".trial");
}

StagedBuildWriter::StagedBuildWriter(fs::path executable) : path_(NewExecutablePath(executable)) {
  if (!executable.has_filename()) {
    failure_ = "the running executable is unknown";
    return;
  }
  fd_ = createAfresh(path_, 0700);
  created_ = fd_ >= 0;
  if (!created_) failure_ = errnoText("cannot create", path_);
}

StagedBuildWriter::~StagedBuildWriter() {
  if (!kept_) discard();
}

bool StagedBuildWriter::write(std::string_view piece) {
  if (failure_) return false;
  if (!writeAll(fd_, piece)) {
    fail(errnoText("cannot write", path_));
    return false;
  }
  digest_.update(piece);
  return true;
}

std::optional<std::string> StagedBuildWriter::finish() {
  if (failure_) return std::nullopt;
  // Executable only once complete; the mode given to open() is narrowed by the umask.
  if (::fchmod(fd_, 0755) != 0) fail(errnoText("cannot make executable", path_));
  // Flushed before the trial record names it, so a power cut never leaves half a build to run.
  else if (::fsync(fd_) != 0)
    fail(errnoText("cannot flush", path_));
  else if (::close(std::exchange(fd_, -1)) != 0)
    fail(errnoText("cannot close", path_));
  if (failure_) return std::nullopt;
  return digest_.digest();
}

void StagedBuildWriter::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // Only what this writer made: a file that stood in the way of creating it is not ours.
  std::error_code ec;
  if (created_) fs::remove(path_, ec);
  created_ = kept_ = false;
}

void StagedBuildWriter::fail(const std::string& what) {
  failure_ = what;
  discard();
}

StageFailure WriteTrialRecord(const fs::path& executable, const TrialRecord& trial) {
  const fs::path record = TrialRecordPath(executable);
  const fs::path temporary = record.string() + ".tmp";
  const int fd = createAfresh(temporary, 0600);
  if (fd < 0) return errnoText("cannot create", temporary);
  const bool written = writeAll(fd, encode(trial).dump() + "\n") && ::fsync(fd) == 0;
  const std::string failure = errnoText("cannot write", temporary);
  if (::close(fd) != 0 || !written) {
    std::error_code ec;
    fs::remove(temporary, ec);
    return failure;
  }
  std::error_code ec;
  fs::rename(temporary, record, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return "cannot write " + record.string() + ": " + ec.message();
  }
  syncFolder(executable.parent_path());
  return std::nullopt;
}

std::optional<TrialRecord> ReadTrialRecord(const fs::path& executable) {
  const fs::path record = TrialRecordPath(executable);
  const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(4096, '\0');
  const ssize_t length = ::read(fd, text.data(), text.size());
  ::close(fd);
  try {
    TrialRecord trial;
    decode_json(parse_json(text.substr(0, static_cast<std::size_t>(std::max<ssize_t>(length, 0)))),
                trial);
    if (IsVersionText(trial.version)) return trial;
  } catch (const std::exception&) {  // not JSON, or not the record: a record no start can use
  }
  std::error_code ec;
  fs::remove(record, ec);
  return std::nullopt;
}

StageFailure CommitStagedBuild(const fs::path& executable) {
  std::error_code ec;
  fs::rename(NewExecutablePath(executable), executable, ec);
  if (ec)
    return "rename " + NewExecutablePath(executable).string() + " " + executable.string() + ": " +
           ec.message();
  fs::remove(TrialRecordPath(executable), ec);
  syncFolder(executable.parent_path());
  return std::nullopt;
}

void DiscardStagedBuild(const fs::path& executable) {
  std::error_code ec;
  fs::remove(NewExecutablePath(executable), ec);
  fs::remove(TrialRecordPath(executable), ec);
  syncFolder(executable.parent_path());
}

}  // namespace zk
