// Putting a build in place of the executable, and what is left when a step fails.
#include "update/executable_swap.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../settings/settings_testing.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExecutableSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(executable, kOld);
    fs::permissions(executable, fs::perms(0755));
  }

  // The folder's entries, by name.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Renames on disk, except the calls numbered in `failing` (from 1), which fail.
  RenameFile failingOn(std::vector<int> failing) {
    return [this, failing](const fs::path& from, const fs::path& to) {
      ++calls;
      if (std::find(failing.begin(), failing.end(), calls) != failing.end())
        return std::make_error_code(std::errc::permission_denied);
      return RenameOnDisk(from, to);
    };
  }

  static constexpr const char* kOld = "#!/bin/sh\necho old\n";
  static constexpr const char* kNew = "#!/bin/sh\necho new\n";
  testing::TempDir dir;
  fs::path executable = dir.path / "zerkiosk";
  int calls = 0;
};

TEST_F(ExecutableSwap, PutsTheBuildInPlaceExecutableAndLeavesNothingBeside) {
  testing::writeFile(OldExecutablePath(executable), "left over by an earlier update");
  const mode_t umask = ::umask(077);  // an installer's strict umask must not make it unrunnable
  const auto failure = ReplaceExecutable(executable, kNew);
  ::umask(umask);
  ASSERT_EQ(failure, std::nullopt);
  EXPECT_EQ(readFile(executable), kNew);
  EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(entries(), std::vector<std::string>{"zerkiosk"});
  EXPECT_EQ(NewExecutablePath(executable), dir.path / ".zerkiosk.new");
  EXPECT_EQ(OldExecutablePath(executable), dir.path / ".zerkiosk.old");
}

TEST_F(ExecutableSwap, AFailedRenameLeavesTheExecutableAsItWas) {
  struct Case {
    std::vector<int> failing;
    std::vector<std::string> named;  // in the failure's text
  };
  const Case cases[] = {
      // The executable cannot be moved aside.
      {{1}, {"rename " + executable.string() + " " + OldExecutablePath(executable).string()}},
      // The build cannot take its name: the executable is renamed back.
      {{2}, {"rename " + NewExecutablePath(executable).string() + " " + executable.string()}},
      // Nor can the executable get its name back: both failures are told.
      {{2, 3},
       {"rename " + NewExecutablePath(executable).string() + " " + executable.string(),
        "rolling back failed too: rename " + OldExecutablePath(executable).string() + " " +
            executable.string()}},
  };
  for (const Case& c : cases) {
    calls = 0;
    const auto failure = ReplaceExecutable(executable, kNew, failingOn(c.failing));
    ASSERT_TRUE(failure.has_value());
    for (const auto& text : c.named) EXPECT_NE(failure->find(text), std::string::npos) << *failure;
    EXPECT_FALSE(fs::exists(NewExecutablePath(executable)));
    if (c.failing.size() == 1) {
      EXPECT_EQ(readFile(executable), kOld) << *failure;
      EXPECT_EQ(entries(), std::vector<std::string>{"zerkiosk"});
    } else {
      // Only the hidden name is left; the text says where it is.
      EXPECT_EQ(readFile(OldExecutablePath(executable)), kOld);
      fs::rename(OldExecutablePath(executable), executable);
    }
  }
}

}  // namespace
}  // namespace zk
