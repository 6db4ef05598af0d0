// Staging a build beside the executable: the file is made afresh (never through a link), removed
// on every failure, and only a commit gives it the executable's name.
#include "update/staged_build.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../settings/settings_testing.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so a missing file fails a comparison with the
// expected content instead of throwing.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks at the name itself and does not follow a link, so a link's target cannot lend its mode.
// The mask keeps the set-id and sticky bits, so a stray one would show up in a comparison with
// 0755.
fs::perms modeOf(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

class StagedBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(executable, kOld);
    fs::permissions(executable, fs::perms(0755));
  }
  static constexpr const char* kOld = "#!/bin/sh\necho old\n";
  // Must stay above the two paths: members are initialised in the order of declaration, and both
  // paths are built from dir.path.
  testing::TempDir dir;
  fs::path executable = dir.path / "zerkiosk";
  fs::path staged = dir.path / ".zerkiosk.new";
};

// Follows one update through its whole order: write, finish, keep, trial record, commit. The
// executable is read before and after the commit to show which step changes it.
TEST_F(StagedBuild, IsWrittenInPiecesAndTakesTheNameOnlyAtCommit) {
  EXPECT_EQ(NewExecutablePath(executable), staged);
  EXPECT_EQ(TrialRecordPath(executable), dir.path / ".zerkiosk.trial");
  // The new build is 19 bytes, shorter than this text. Writing over the old file without emptying
  // it would leave a tail that the content check below finds.
  testing::writeFile(staged, "left over by an earlier update, longer than the new build");
  {
    StagedBuildWriter writer(executable);
    ASSERT_TRUE(writer.write("#!/bin/sh\n"));
    ASSERT_TRUE(writer.write("echo new\n"));
    // The digest covers all pieces in the order written, the same as hashing the whole build at
    // once.
    EXPECT_EQ(writer.finish(), Sha256Of("#!/bin/sh\necho new\n"));
    // Without this the writer's destructor, at the end of this block, would remove the file that
    // the next checks read.
    writer.keep();
  }
  EXPECT_EQ(readFile(staged), "#!/bin/sh\necho new\n");
  EXPECT_EQ(modeOf(staged), fs::perms(0755));
  EXPECT_EQ(readFile(executable), kOld);

  // The third member, started, is left out and so is false, which is checked after reading the
  // record back.
  ASSERT_EQ(WriteTrialRecord(executable, {"zervo.1.0.3.100", "zervo.1.0.3.80"}), std::nullopt);
  const auto trial = ReadTrialRecord(executable);
  ASSERT_TRUE(trial.has_value());
  EXPECT_EQ(trial->version, "zervo.1.0.3.100");
  EXPECT_EQ(trial->previous, "zervo.1.0.3.80");
  EXPECT_FALSE(trial->started);

  ASSERT_EQ(CommitStagedBuild(executable), std::nullopt);
  EXPECT_EQ(readFile(executable), "#!/bin/sh\necho new\n");
  EXPECT_EQ(modeOf(executable), fs::perms(0755));
  EXPECT_FALSE(fs::exists(staged));
  // After the commit the build is no longer on trial, so no record may be read for it.
  EXPECT_FALSE(ReadTrialRecord(executable).has_value());
}

TEST_F(StagedBuild, APlantedLinkIsReplacedNotFollowed) {
  const fs::path victim = dir.path / "victim";
  testing::writeFile(victim, "someone else's file");
  fs::permissions(victim, fs::perms(0600));
  // Both names that staging writes get a link. Following either one would overwrite the victim or
  // change its mode, so its content and its 0600 are checked afterwards.
  for (const fs::path& link : {staged, TrialRecordPath(executable)})
    fs::create_symlink(victim, link);

  StagedBuildWriter writer(executable);
  ASSERT_TRUE(writer.write("build"));
  ASSERT_TRUE(writer.finish().has_value());
  writer.keep();
  ASSERT_EQ(WriteTrialRecord(executable, {"zervo.1.0.3.100", "zervo.1.0.3.80"}), std::nullopt);
  EXPECT_EQ(readFile(victim), "someone else's file");
  EXPECT_EQ(modeOf(victim), fs::perms(0600));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staged)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(TrialRecordPath(executable))));
}

TEST_F(StagedBuild, EveryFailureRemovesTheFile) {
  {  // refused after the download (a signature that does not match)
    StagedBuildWriter writer(executable);
    ASSERT_TRUE(writer.write("build"));
    // A finished file is still not a kept one: only keep() stops the destructor from removing it,
    // and this block never calls it.
    ASSERT_TRUE(writer.finish().has_value());
  }
  EXPECT_FALSE(fs::exists(staged));
  {  // abandoned half-way (the download broke off)
    StagedBuildWriter writer(executable);
    ASSERT_TRUE(writer.write("half a build"));
  }
  EXPECT_FALSE(fs::exists(staged));

  // A full disk, as the file-size limit makes it: the write fails and the file goes.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  // Going over the limit raises SIGXFSZ, which by default ends the process. It is ignored above,
  // so the write returns an error instead.
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is lowered. The hard limit stays, so the earlier soft limit can be set
  // again without privileges.
  const rlimit small{4096, limit.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &small);
  {
    StagedBuildWriter writer(executable);
    // 8192 bytes cannot fit under the limit of 4096. The limit is lifted again before the first
    // check, so that it covers nothing but this write.
    const bool written = writer.write(std::string(8192, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_FALSE(written);
    ASSERT_TRUE(writer.failure().has_value());
    EXPECT_TRUE(writer.failure()->starts_with("cannot write " + staged.string()))
        << *writer.failure();
    // The file is gone while the writer still exists, so removal does not wait for the destructor.
    // The failure also lasts: later writes and finish() are refused, although the limit has been
    // lifted.
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(writer.write("more"));
    EXPECT_FALSE(writer.finish().has_value());
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(readFile(executable), kOld);
}

TEST_F(StagedBuild, AnUnreadableTrialRecordIsDroppedAndDiscardRemovesBoth) {
  // No text, no JSON, a version with a blank in it, and a started that is text instead of a
  // boolean.
  for (const char* text : {"", "not json", R"({"version":"a b","previous":"","started":false})",
                           R"({"version":"zervo.1.0.3.100","started":"yes"})"}) {
    testing::writeFile(TrialRecordPath(executable), text);
    EXPECT_FALSE(ReadTrialRecord(executable).has_value()) << text;
    // Reading has a side effect: a record that cannot be used is deleted, so it is not met again
    // at the next read.
    EXPECT_FALSE(fs::exists(TrialRecordPath(executable))) << text;
  }
  testing::writeFile(staged, "build");
  ASSERT_EQ(WriteTrialRecord(executable, {"zervo.1.0.3.100", "zervo.1.0.3.80", true}),
            std::nullopt);
  EXPECT_TRUE(ReadTrialRecord(executable)->started);
  DiscardStagedBuild(executable);
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(TrialRecordPath(executable)));
  EXPECT_EQ(readFile(executable), kOld);
}

}  // namespace
}  // namespace zk
