/*
 * Exercises the settings store through its four calls to read, write, update and delete, and
 * through RegistryStore for a look at the raw keys and values. Each setting is a key path in upper
 * case that holds a single value. Write and update return an error that is empty on success, hence
 * the many ASSERT_FALSE around calls that must work. The path of the store is shared by the whole
 * process: the fixture's TempRegistry gives each test its own file, and the tests without it set
 * and clear the path themselves. The later tests check threads, processes, a killed writer, file
 * modes and stores that cannot be opened.
 */
#include "settings/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "settings/registry_store.hpp"
#include "settings_testing.hpp"

namespace zk {
namespace {

// The last part of the path is also the name of the value inside the key, which is why KIOSKSIM
// turns up twice in the raw calls.
constexpr const char* kSimPath = "SOFTWARE\\HALVORA\\KIOSKSETTINGS\\KIOSKSIM";

// A missing setting arrives as an empty string and counts as 0, so its first decrement gives "-1".
std::string decrement(const std::string& count) {
  return std::to_string((count.empty() ? 0 : std::stoll(count)) - 1);
}

// The path is only put together here, not checked: two empty names leave two backslashes at the
// end. Refusing such a path is left to the write.
TEST(GetRegistryPath, PutsSectionAndNameInUpperCaseUnderTheRoot) {
  const struct {
    const char *section, *name, *path;
  } cases[] = {
      {"kioskSettings", "KioskName", "SOFTWARE\\HALVORA\\KIOSKSETTINGS\\KIOSKNAME"},
      {"TokenSettings", "KioskUser", "SOFTWARE\\HALVORA\\TOKENSETTINGS\\KIOSKUSER"},
      {"kioskSettings", "SS_PROMO_PATH", "SOFTWARE\\HALVORA\\KIOSKSETTINGS\\SS_PROMO_PATH"},
      {"kioskSettings", "kioskSim", "SOFTWARE\\HALVORA\\KIOSKSETTINGS\\KIOSKSIM"},
      {"", "", "SOFTWARE\\HALVORA\\\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(getRegistryPath(c.section, c.name), c.path);
}

TEST(RegistryFile, PrefersTheChosenFileThenTheEnvironmentThenTheDefault) {
  testing::ScopedEnv unset("ZERKIOSK_REGISTRY", std::nullopt);
  EXPECT_EQ(RegistryFile(), kDefaultRegistryFile);
  testing::ScopedEnv env("ZERKIOSK_REGISTRY", "/tmp/from-env.db");
  EXPECT_EQ(RegistryFile(), "/tmp/from-env.db");
  SetRegistryFile("/tmp/chosen.db");
  EXPECT_EQ(RegistryFile(), "/tmp/chosen.db");
  // Clears the choice, which brings the environment back and keeps the path from reaching later
  // tests.
  SetRegistryFile("");
  EXPECT_EQ(RegistryFile(), "/tmp/from-env.db");
}

class RegistryTest : public ::testing::Test {
 protected:
  // Opens a further connection to the same file on each call; it stays open as long as the
  // returned object lives.
  RegistryStore store() { return RegistryStore::open(registry.file.string()); }

  testing::TempRegistry registry;
};

TEST_F(RegistryTest, NamesAreComparedWithoutRegardToCase) {
  ASSERT_FALSE(WriteRegistry("kioskSettings", "KioskName", "Киоск №7"));
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskName"), "Киоск №7");
  EXPECT_EQ(ReadRegistry("KIOSKSETTINGS", "kioskname"), "Киоск №7");

  ASSERT_FALSE(WriteRegistry("KioskSettings", "KIOSKNAME", "B"));
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskName"), "B");
  // The second spelling replaced the value instead of adding another one beside it.
  EXPECT_EQ(store().values().size(), 1u);

  // Keys and values made in another spelling (as an installer might) are the same setting.
  auto raw = store();
  raw.createKey("software\\halvora\\kiosksettings\\ipaddress");
  raw.setValue("software\\halvora\\kiosksettings\\ipaddress", "ipaddress", ValueType::String,
               "10.0.0.5");
  EXPECT_EQ(ReadRegistry("kioskSettings", "IPADDRESS"), "10.0.0.5");
}

// A reader gets the same empty string for a missing file, section, key or value and for a value of
// another type, so it cannot tell these cases apart.
TEST_F(RegistryTest, MissingOrNonStringSettingsReadEmpty) {
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskName"), "");  // no store file yet
  EXPECT_FALSE(std::filesystem::exists(registry.file)) << "reading must not create the store";

  ASSERT_FALSE(WriteRegistry("kioskSettings", "TOURSIM", "kiosk"));
  auto raw = store();
  raw.createKey("SOFTWARE\\HALVORA\\KIOSKSETTINGS\\ISTEST");  // a key without its value
  raw.createKey(kSimPath);
  // A number is not converted: the stored "12" reads as empty because its type is not String.
  raw.setValue(kSimPath, "KIOSKSIM", ValueType::DWord, "12");

  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskName"), "");  // only the section key exists
  EXPECT_EQ(ReadRegistry("kioskSettings", "IsTest"), "");
  EXPECT_EQ(ReadRegistry("kioskSettings", "kioskSim"), "");
  EXPECT_EQ(ReadRegistry("otherSection", "TOURSIM"), "");
  EXPECT_EQ(ReadRegistry("kioskSettings", "TOURSIM"), "kiosk");
}

TEST_F(RegistryTest, WriteCreatesTheWholeKeyChainInOneCall) {
  ASSERT_FALSE(WriteRegistry("kioskSettings", "kioskSim", "5"));

  auto raw = store();
  // The parents are keys in their own right, and a single write has to create the missing ones.
  // Only the last key holds a value, as the count below shows.
  for (const char* key :
       {"SOFTWARE", "SOFTWARE\\HALVORA", "SOFTWARE\\HALVORA\\KIOSKSETTINGS", kSimPath})
    EXPECT_TRUE(raw.keyExists(key)) << key;
  const auto values = raw.values();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].Key, kSimPath);
  EXPECT_EQ(values[0].Name, "KIOSKSIM");
  EXPECT_EQ(values[0].Type, ValueType::String);
  EXPECT_EQ(values[0].Data, "5");
}

TEST_F(RegistryTest, DeleteRemovesOnlyThatSetting) {
  ASSERT_FALSE(WriteRegistry("TokenSettings", "KioskUser", "dG9rZW4="));
  ASSERT_FALSE(WriteRegistry("kioskSettings", "KioskUser", "b3A6cHc="));

  EXPECT_EQ(DeleteRegistry("tokensettings", "kioskuser"), "");
  EXPECT_EQ(ReadRegistry("TokenSettings", "KioskUser"), "");
  // The key goes together with its value, so no empty key is left behind.
  EXPECT_FALSE(store().keyExists("SOFTWARE\\HALVORA\\TOKENSETTINGS\\KIOSKUSER"));
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), "b3A6cHc=");
  EXPECT_EQ(DeleteRegistry("TokenSettings", "KioskUser"), "");  // already gone: still quiet
}

TEST_F(RegistryTest, AKeyWithSubkeysIsNotDeleted) {
  ASSERT_FALSE(WriteRegistry("kioskSettings", "KioskName", "K"));
  auto raw = store();
  // False stands both for a key that still has subkeys and, on the next line, for one that does
  // not exist; neither throws.
  EXPECT_FALSE(raw.deleteKey("SOFTWARE\\HALVORA\\KIOSKSETTINGS"));
  EXPECT_FALSE(raw.deleteKey("SOFTWARE\\HALVORA\\NOSUCHKEY"));
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskName"), "K");
}

TEST_F(RegistryTest, AnEmptyNameInTheKeyPathIsRefused) {
  const auto err = WriteRegistry("", "KioskName", "K");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Code, "U001");
  // The refused write must not leave part of the key chain with a value in it.
  EXPECT_TRUE(store().values().empty());
}

TEST_F(RegistryTest, UpdatePassesTheCurrentValueAndStoresTheResult) {
  // Keeps every value handed to the callback, so the last check also proves that each update ran
  // it just once.
  std::vector<std::string> seen;
  auto record = [&](const std::string& current) {
    seen.push_back(current);
    return decrement(current);
  };
  ASSERT_FALSE(UpdateRegistry("kioskSettings", "kioskSim", record));  // missing counts as 0
  EXPECT_EQ(ReadRegistry("kioskSettings", "kioskSim"), "-1");
  ASSERT_FALSE(WriteRegistry("kioskSettings", "kioskSim", "10"));
  ASSERT_FALSE(UpdateRegistry("KIOSKSETTINGS", "KIOSKSIM", record));
  EXPECT_EQ(ReadRegistry("kioskSettings", "kioskSim"), "9");
  EXPECT_EQ(seen, (std::vector<std::string>{"", "10"}));
}

TEST_F(RegistryTest, UpdateStoresNothingWhenTheChangeThrows) {
  ASSERT_FALSE(WriteRegistry("kioskSettings", "kioskSim", "3"));
  auto broken = [](const std::string&) -> std::string { throw std::runtime_error("boom"); };
  // The callback's exception reaches the caller as it is and is not turned into an error record.
  EXPECT_THROW(UpdateRegistry("kioskSettings", "kioskSim", broken), std::runtime_error);
  EXPECT_EQ(ReadRegistry("kioskSettings", "kioskSim"), "3");
  // Would fail or hang if the broken update had left its lock or transaction open.
  ASSERT_FALSE(UpdateRegistry("kioskSettings", "kioskSim", decrement));  // store still usable
  EXPECT_EQ(ReadRegistry("kioskSettings", "kioskSim"), "2");
}

// Two workers with 50 decrements each take the count from 1000 to 900.
constexpr int kDecrements = 50;

// A returned error converts to true, so the first failed update ends the loop with false.
bool decrementMany() {
  for (int i = 0; i < kDecrements; ++i)
    if (UpdateRegistry("kioskSettings", "kioskSim", decrement)) return false;
  return true;
}

TEST_F(RegistryTest, ConcurrentThreadsLoseNoDecrement) {
  ASSERT_FALSE(WriteRegistry("kioskSettings", "kioskSim", "1000"));
  // Each thread writes its own element, and both are read only after the joins, so no lock is
  // needed.
  bool ok[2] = {false, false};
  std::thread first([&] { ok[0] = decrementMany(); });
  // If reading and storing were separate steps, both threads could read 1000 and both store 999,
  // losing one decrement.
  std::thread second([&] { ok[1] = decrementMany(); });
  first.join();
  second.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  EXPECT_EQ(ReadRegistry("kioskSettings", "kioskSim"), std::to_string(1000 - 2 * kDecrements));
}

TEST_F(RegistryTest, ConcurrentProcessesLoseNoDecrement) {
  ASSERT_FALSE(WriteRegistry("kioskSettings", "kioskSim", "1000"));
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child at once. A normal return would run the rest of the test and the
    // fixture's clean-up a second time, in the child.
    if (pid == 0) ::_exit(decrementMany() ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An assertion in the child would not reach the parent's result, so the exit code carries it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ReadRegistry("kioskSettings", "kioskSim"), std::to_string(1000 - 2 * kDecrements));
}

TEST_F(RegistryTest, ACommittedWriteSurvivesKillDashNine) {
  ASSERT_FALSE(WriteRegistry("kioskSettings", "kioskSim", "7"));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A second open connection keeps the write in the WAL (no checkpoint at close).
    auto reader = store();
    // SQLite puts off its real work until a connection is first used, so the read is what makes
    // this one count as open.
    reader.values();
    if (WriteRegistry("kioskSettings", "kioskSim", "42")) ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A failed write ends the child with _exit(1) instead of the signal, so this check also proves
  // that the write had returned success.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ReadRegistry("kioskSettings", "kioskSim"), "42");
}

TEST_F(RegistryTest, StoreFilesArePrivateWhateverTheUmask) {
  // With a mask of 0 nothing is taken off the modes asked for, so 0600 can only come from the
  // store itself.
  const mode_t oldMask = ::umask(0);
  ASSERT_FALSE(WriteRegistry("kioskSettings", "KioskUser", "b3A6cHc="));
  auto reader = store();  // keeps the -wal and -shm files in place
  reader.values();
  ASSERT_FALSE(WriteRegistry("kioskSettings", "KioskUser", "bmV3OnB3"));
  ::umask(oldMask);

  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string path = registry.file.string() + suffix;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
}

// A store left with loose modes (copied in by hand, or made before stores were private) is
// private again as soon as the service reads or writes it.
TEST_F(RegistryTest, LooseStoreFilesAreMadePrivateWhenOpened) {
  // The order matters: the read expects the value that the write case has stored.
  const struct {
    const char* name;
    std::function<void()> use;
  } uses[] = {
      {"write", [] { EXPECT_FALSE(WriteRegistry("kioskSettings", "KioskUser", "bmV3OnB3")); }},
      {"read", [] { EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), "bmV3OnB3"); }},
  };
  ASSERT_FALSE(WriteRegistry("kioskSettings", "KioskUser", "b3A6cHc="));
  auto reader = store();  // keeps the -wal and -shm files in place
  reader.values();
  for (const auto& use : uses) {
    SCOPED_TRACE(use.name);
    // Loosens all three files again for each use, as the use before has already tightened them.
    for (const char* suffix : {"", "-wal", "-shm"})
      ASSERT_EQ(::chmod((registry.file.string() + suffix).c_str(), 0644), 0) << suffix;
    use.use();
    for (const char* suffix : {"", "-wal", "-shm"}) {
      struct stat info {};
      ASSERT_EQ(::stat((registry.file.string() + suffix).c_str(), &info), 0) << suffix;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
    }
  }
}

// Stores that cannot be written: every write fails with the U001 record, reads are empty.
TEST(RegistryFailure, AnUnusableStoreIsTheU001ErrorRecord) {
  testing::TempDir dir;
  testing::writeFile(dir.path / "plain-file", "x");
  // Has the size of a database page but no SQLite header, so opening it as a database fails.
  testing::writeFile(dir.path / "not-a-database", std::string(4096, 'x'));
  std::filesystem::create_directory(dir.path / "a-folder");
  const std::filesystem::path stores[] = {
      dir.path / "plain-file" / "registry.db",  // its folder cannot be made, even by root
      dir.path / "not-a-database",
      dir.path / "a-folder",
  };
  for (const auto& file : stores) {
    SCOPED_TRACE(file.string());
    SetRegistryFile(file.string());
    bool changeCalled = false;
    const MaybeError errors[] = {
        WriteRegistry("kioskSettings", "KioskUser", "c2VjcmV0"),
        UpdateRegistry("kioskSettings", "KioskUser",
                       [&](const std::string&) {
                         changeCalled = true;
                         return "c2VjcmV0";
                       }),
    };
    for (const auto& err : errors) {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->ErrType, "runtime");
      EXPECT_EQ(err->Code, "U001");
      EXPECT_EQ(err->Message, errorMsgMap.at("U001"));
      EXPECT_FALSE(err->Error.empty());
      EXPECT_EQ(err->Error.find("c2VjcmV0"), std::string::npos) << "the value leaked";
    }
    // The store is opened before the callback runs, so a change with side effects does not happen
    // when its result cannot be stored.
    EXPECT_FALSE(changeCalled);
    EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), "");
    // Deleting stays quiet even on a store that cannot be opened, so its result does not prove
    // that the setting is gone.
    EXPECT_EQ(DeleteRegistry("kioskSettings", "KioskUser"), "");
  }
  // There is no fixture here to put the process-wide path back.
  SetRegistryFile("");
}

}  // namespace
}  // namespace zk
