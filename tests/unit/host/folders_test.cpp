#include "host/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/globals.hpp"
#include "settings_testing.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

const fs::path kApp = fs::path("ZerovaKiosk") / "ZervoService";

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

class FoldersTest : public ::testing::Test {
 protected:
  FoldersTest() : mask_(::umask(022)) {}
  ~FoldersTest() override { ::umask(mask_); }

  testing::TempDir dir;

 private:
  mode_t mask_;
};

TEST_F(FoldersTest, MakesTheFoldersNamedByTheEnvironmentWithTheirParents) {
  testing::ScopedEnv appData("APPDATA", (dir.path / "roaming" / "deep").string());
  testing::ScopedEnv programData("PROGRAMDATA", (dir.path / "system").string());
  testing::ScopedEnv localAppData("LOCALAPPDATA", (dir.path / "cache").string());

  ASSERT_EQ(setDirectories(), std::nullopt);

  EXPECT_EQ(glAppDirLocal.get(), fs::current_path().string());
  const struct {
    const Shared<std::string>& value;
    fs::path expected;
  } folders[] = {
      {glAppDirGlobal, dir.path / "roaming" / "deep" / kApp},
      {glAppDirSystem, dir.path / "system" / kApp},
      {glAppDirCache, dir.path / "cache" / kApp},
  };
  for (const auto& f : folders) {
    EXPECT_EQ(f.value.get(), f.expected.string());
    EXPECT_TRUE(fs::is_directory(f.expected)) << f.expected;
    EXPECT_EQ(modeOf(f.expected), 0755u) << f.expected;
  }
  EXPECT_EQ(modeOf(dir.path / "roaming"), 0755u) << "parents get the same mode";
  EXPECT_EQ(setDirectories(), std::nullopt) << "existing folders are fine";
}

TEST_F(FoldersTest, UnsetVariablesFallBackToTheHomeFolder) {
  testing::ScopedEnv home("HOME", dir.path.string());
  testing::ScopedEnv appData("APPDATA", std::nullopt);
  testing::ScopedEnv programData("PROGRAMDATA", (dir.path / "system").string());
  testing::ScopedEnv localAppData("LOCALAPPDATA", "");

  ASSERT_EQ(setDirectories(), std::nullopt);
  EXPECT_EQ(glAppDirGlobal.get(), (dir.path / ".config" / kApp).string());
  EXPECT_EQ(glAppDirCache.get(), (dir.path / ".cache" / kApp).string());
  EXPECT_TRUE(fs::is_directory(dir.path / ".cache" / kApp));
}

TEST_F(FoldersTest, AFolderThatCannotBeMadeIsAnError) {
  testing::writeFile(dir.path / "file", "x");
  testing::ScopedEnv programData("PROGRAMDATA", (dir.path / "system").string());
  testing::ScopedEnv localAppData("LOCALAPPDATA", (dir.path / "cache").string());
  const struct {
    fs::path appData;
    fs::path blocked;
  } cases[] = {
      {dir.path / "file" / "below", dir.path / "file"},     // a file where a folder goes
      {dir.path / "roaming", dir.path / "roaming" / kApp},  // ... at the very end
  };
  fs::create_directories(dir.path / "roaming" / "ZerovaKiosk");
  testing::writeFile(dir.path / "roaming" / kApp, "x");
  for (const auto& c : cases) {
    testing::ScopedEnv appData("APPDATA", c.appData.string());
    EXPECT_EQ(setDirectories(), "mkdir " + c.blocked.string() + ": Not a directory");
  }
}

}  // namespace
}  // namespace zk
