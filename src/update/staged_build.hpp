// A new build waits beside the running executable until it has proved that it starts: the update
// check stages it as ".<name>.new" with a trial record ".<name>.trial"; the next start of the
// executable (still the previous build) runs it on trial and then either commits it (it takes the
// executable's name, the previous build is gone) or discards it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "update/signature.hpp"

namespace zk {

// An error text, or nothing on success.
using StageFailure = std::optional<std::string>;

// ".<name>.new" and ".<name>.trial" beside the executable.
std::filesystem::path NewExecutablePath(const std::filesystem::path& executable);
std::filesystem::path TrialRecordPath(const std::filesystem::path& executable);

// The staged build being written. A leftover file (or link) of that name is removed first and the
// file is created anew, never through a link; it is removed again on every failure, and by the
// destructor unless it was finished and kept.
class StagedBuildWriter {
 public:
  explicit StagedBuildWriter(std::filesystem::path executable);
  ~StagedBuildWriter();
  StagedBuildWriter(const StagedBuildWriter&) = delete;
  StagedBuildWriter& operator=(const StagedBuildWriter&) = delete;

  // Why the file could not be created, or could not take the last piece; nothing while all is well.
  const StageFailure& failure() const { return failure_; }
  // Appends a piece; false (with failure() set) when it cannot be written.
  bool write(std::string_view piece);
  // Flushes the file to disk (mode 0755) and returns the SHA-256 of all it holds; nothing, with
  // failure() set and the file removed, when that fails.
  std::optional<std::string> finish();
  // The finished file stays when the writer goes.
  void keep() { kept_ = created_ && !failure_ && fd_ < 0; }

 private:
  void discard();
  void fail(const std::string& what);

  std::filesystem::path path_;
  int fd_ = -1;
  Sha256 digest_;
  StageFailure failure_;
  bool created_ = false;
  bool kept_ = false;
};

// What the trial record holds: the staged build's signed version and the version it replaces;
// `started` once a start has handed over to it, so that a start that finds it again knows the
// trial never ended.
struct TrialRecord {
  std::string version;
  std::string previous;
  bool started = false;
};
ZK_RECORD(TrialRecord, ZK_FIELD(version, "version"), ZK_FIELD(previous, "previous"),
          ZK_FIELD(started, "started"));

// Written durably (a temporary file renamed over the record, never through a link).
StageFailure WriteTrialRecord(const std::filesystem::path& executable, const TrialRecord& trial);
// Nothing when there is no record or it cannot be read (then it is removed).
std::optional<TrialRecord> ReadTrialRecord(const std::filesystem::path& executable);

// The staged build takes the executable's name; the previous build is gone with the old name.
StageFailure CommitStagedBuild(const std::filesystem::path& executable);
// The staged build and its trial record are removed.
void DiscardStagedBuild(const std::filesystem::path& executable);

}  // namespace zk
