/*
 * Runs the built zerkiosk-settings program as a child process and checks its exit status and both
 * of its output streams. Each run passes through files in the test's own directory: the input is
 * written first, the child is started with those files as its standard streams, and the results
 * are read back after it has ended. Separate runs share no memory, so a value set by one and read
 * by the next has travelled through the store file. Some tests also open that store from the test
 * process, to see what the tool really wrote.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../../unit/settings/settings_testing.hpp"
#include "settings/fwd_token.hpp"
#include "settings/registry.hpp"
#include "settings/registry_store.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// execve does no PATH search, so the tool has to be named by its full path.
const std::string kTool = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk-settings";

// exitCode stays -1 when the fork or the wait fails, or when a signal ends the tool, so a crash
// cannot pass for one of the statuses the tests expect.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string readFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a stream the child never got to
  // create shows up as no output.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// GoogleTest builds a new fixture for each test, so every test gets its own directory and begins
// without a store.
class SettingsCliTest : public ::testing::Test {
 protected:
  // Runs the tool with `args`, the store named by ZERKIOSK_REGISTRY (when given) and `input` on
  // standard input; nothing else of this process's environment reaches it.
  ToolRun run(const std::vector<std::string>& args, const std::optional<fs::path>& envStore,
              const std::string& input = "") {
    // Files rather than pipes: the child can write any amount without blocking on a reader, and
    // the parent can simply wait for it to end. Each run overwrites the three files, which is why
    // their contents are copied into the ToolRun.
    const fs::path in = dir.path / "stdin", out = dir.path / "stdout", err = dir.path / "stderr";
    testing::writeFile(in, input);
    std::vector<std::string> env;
    // Without envStore the child's environment is completely empty, so a store named in the
    // developer's own shell cannot influence a test.
    if (envStore) env.push_back("ZERKIOSK_REGISTRY=" + envStore->string());

    const pid_t pid = ::fork();
    // From here to _exit the code runs in the child. It must leave through execve or _exit:
    // returning would carry on with the rest of the test suite in a second process.
    if (pid == 0) {
      redirect(in, STDIN_FILENO, O_RDONLY);
      redirect(out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
      redirect(err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
      // These pointers borrow from kTool, args and env, which all outlive the execve call. Both
      // arrays need a closing null pointer, since execve receives no lengths.
      std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(kTool.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ToolRun result;
    int status = 0;
    // Waiting comes before reading the output files, otherwise they could still be incomplete.
    // WEXITSTATUS has a meaning only when WIFEXITED holds.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      result.exitCode = WEXITSTATUS(status);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
  }
  // The store of this test, named on the command line.
  ToolRun tool(std::vector<std::string> args, const std::string& input = "") {
    // The flag goes before the command, and run() gets no environment store, so the flag is the
    // only place the tool can learn the path from.
    args.insert(args.begin(), {"--registry", store.string()});
    return run(args, std::nullopt, input);
  }

  testing::TempDir dir;
  // Must stay declared after dir: members are initialised in declaration order and this one reads
  // dir.path. Only the path is made here; the first successful "set" creates the store.
  fs::path store = dir.path / "registry.db";

 private:
  // Called only in the child. Failure exits with 126, a failed execve with 127, so the two can be
  // told apart. _exit skips the parent's exit handlers and does not flush stdio buffers copied by
  // fork.
  static void redirect(const fs::path& file, int target, int flags) {
    const int fd = ::open(file.c_str(), flags, 0600);
    if (fd < 0 || ::dup2(fd, target) < 0) ::_exit(126);
    ::close(fd);
  }
};

TEST_F(SettingsCliTest, SetGetAndDeleteWithNamesInAnyCase) {
  // The section and value names change case from call to call while the stored text keeps its own,
  // including its Cyrillic letters.
  const ToolRun set = tool({"set", "kioskSettings", "KioskName", "Киоск 7"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(set.out, "");

  const ToolRun get = tool({"get", "KIOSKSETTINGS", "kioskname"});
  EXPECT_EQ(get.exitCode, 0);
  EXPECT_EQ(get.out, "Киоск 7\n");

  EXPECT_EQ(tool({"delete", "kiosksettings", "KIOSKNAME"}).exitCode, 0);
  // "get" prints an absent value as an empty line with status 0, so its output alone does not tell
  // absent from empty.
  const ToolRun gone = tool({"get", "kioskSettings", "KioskName"});
  EXPECT_EQ(gone.exitCode, 0);
  EXPECT_EQ(gone.out, "\n");
  EXPECT_EQ(tool({"delete", "kioskSettings", "KioskName"}).exitCode, 0) << "already gone";
}

TEST_F(SettingsCliTest, SetReadsTheValueFromStandardInputWhenItIsLeftOut) {
  // The line's closing newline is not part of the value, but the space inside it is.
  ASSERT_EQ(tool({"set", "installSettings", "OperatorPassword"}, "pa ss\n").exitCode, 0);
  // The path set here is state of the whole test process. Only EXPECT checks stand between this
  // call and the one that resets it, because a failing ASSERT would return early and leave the
  // path for later tests.
  SetRegistryFile(store.string());
  EXPECT_EQ(ReadRegistry("installSettings", "OperatorPassword"), "pa ss");
  SetRegistryFile("");
}

TEST_F(SettingsCliTest, FwdTokenPrintsANewTokenOnceAndKeepsOnlyItsHash) {
  const ToolRun first = tool({"fwd-token"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // 64 hexadecimal digits and a newline make 65 characters.
  ASSERT_EQ(first.out.size(), 65u) << first.out;
  const std::string token = first.out.substr(0, 64);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  SetRegistryFile(store.string());
  // The store holds the digest, so the printed token cannot be read back from it; FwdTokenAccepted
  // has to work from the digest alone.
  EXPECT_EQ(ReadRegistry("kioskSettings", kFwdTokenSHA256), FwdTokenDigest(token));
  EXPECT_TRUE(FwdTokenAccepted(token));
  SetRegistryFile("");

  // A new token replaces the old one.
  const ToolRun second = tool({"fwd-token"});
  ASSERT_EQ(second.exitCode, 0);
  const std::string next = second.out.substr(0, 64);
  EXPECT_NE(next, token);
  SetRegistryFile(store.string());
  // The first token was accepted above, so its refusal now is the effect of the second run.
  EXPECT_FALSE(FwdTokenAccepted(token));
  EXPECT_TRUE(FwdTokenAccepted(next));
  SetRegistryFile("");
  EXPECT_EQ(tool({"fwd-token", "extra"}).exitCode, 2);
}

TEST_F(SettingsCliTest, ListShowsEverySettingWithCredentialsMasked) {
  // Every value that must be masked starts with "secret" and the visible ones do not, so one
  // search at the end finds any leak. Names ending in "User" are not all alike: KioskUser is
  // masked, in both sections, while PekkoStatusUser and OperatorUser are shown.
  const std::vector<std::vector<std::string>> settings = {
      {"kioskSettings", "KioskName", "K7"},
      {"kioskSettings", "KioskUser", "secret-1"},
      {"TokenSettings", "kioskuser", "secret-2"},
      {"kioskSettings", "PekkoAPIKey", "secret-3"},
      {"kioskSettings", "PekkoAPIToken", "secret-4"},
      {"kioskSettings", "PekkoStatusUser", "wallet01"},
      {"kioskSettings", "PekkoStatusPassword", "secret-6"},
      {"kioskSettings", "PekkoStatusAPIKey", "secret-7"},
      {"installSettings", "OperatorUser", "kiosk01"},
      {"installSettings", "OperatorPassword", "secret-5"},
  };
  for (const auto& s : settings) ASSERT_EQ(tool({"set", s[0], s[1], s[2]}).exitCode, 0);
  // A DWord value is written directly to the store, to check that "list" reports its type instead
  // of printing 9 or failing.
  auto raw = RegistryStore::open(store.string());
  raw.createKey("SOFTWARE\\HALVORA\\KIOSKSETTINGS\\KIOSKSIM");
  raw.setValue("SOFTWARE\\HALVORA\\KIOSKSETTINGS\\KIOSKSIM", "KIOSKSIM", ValueType::DWord, "9");

  const ToolRun list = tool({"list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // Comparing the whole text also fixes the order, by section and then by name whatever order the
  // values were set in, and the upper-case spelling of the names.
  EXPECT_EQ(list.out,
            "INSTALLSETTINGS OPERATORPASSWORD = ********\n"
            "INSTALLSETTINGS OPERATORUSER = kiosk01\n"
            "KIOSKSETTINGS KIOSKNAME = K7\n"
            "KIOSKSETTINGS KIOSKSIM = (not a string, type 4)\n"
            "KIOSKSETTINGS KIOSKUSER = ********\n"
            "KIOSKSETTINGS PEKKOAPIKEY = ********\n"
            "KIOSKSETTINGS PEKKOAPITOKEN = ********\n"
            "KIOSKSETTINGS PEKKOSTATUSAPIKEY = ********\n"
            "KIOSKSETTINGS PEKKOSTATUSPASSWORD = ********\n"
            "KIOSKSETTINGS PEKKOSTATUSUSER = wallet01\n"
            "TOKENSETTINGS KIOSKUSER = ********\n");

  const ToolRun get = tool({"get", "kioskSettings", "pekkoapikey"});
  EXPECT_EQ(get.out, "********\n");
  EXPECT_EQ((list.out + list.err + get.out + get.err).find("secret"), std::string::npos);
}

TEST_F(SettingsCliTest, TheStoreComesFromTheFlagElseTheEnvironment) {
  const fs::path other = dir.path / "other.db";
  ASSERT_EQ(run({"set", "kioskSettings", "TOURSIM", "toursim"}, store).exitCode, 0);
  EXPECT_EQ(run({"get", "kioskSettings", "TOURSIM"}, store).out, "toursim\n");
  // The environment's store does hold TOURSIM, so status 1 proves that the flag wins and that
  // there is no fallback to the other store.
  const ToolRun elsewhere =
      run({"--registry", other.string(), "get", "kioskSettings", "TOURSIM"}, store);
  EXPECT_EQ(elsewhere.exitCode, 1) << "no store there: not an empty value";
  EXPECT_EQ(elsewhere.out, "");
  // A failed read must not leave a new, empty store behind, or the next "get" would succeed with
  // an empty value.
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(SettingsCliTest, BadUsageExitsWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},         {"fetch", "a", "b"}, {"get", "kioskSettings"}, {"set", "a", "b", "c", "d"},
      {"delete"}, {"list", "extra"},   {"--registry"},           {"--verbose", "list"},
  };
  for (const auto& args : cases) {
    // No store exists yet, but "get" with too few arguments must still give 2 rather than 1: usage
    // errors take precedence over store errors.
    const ToolRun r = run(args, store);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: zerkiosk-settings"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Help that was asked for goes to standard output with status 0; the usage text after a mistake
  // goes to standard error.
  const ToolRun help = run({"--help"}, store);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: zerkiosk-settings"), std::string::npos);
}

TEST_F(SettingsCliTest, AStoreThatCannotBeUsedExitsWithStatusOne) {
  // A path that leads through a regular file can never be created, even by root, which would get
  // past a mere permission check.
  testing::writeFile(dir.path / "plain-file", "x");
  const std::string blocked = (dir.path / "plain-file" / "registry.db").string();
  const std::string missing = (dir.path / "missing.db").string();
  const std::string damaged = (dir.path / "damaged.db").string();
  testing::writeFile(damaged, std::string(4096, 'x'));
  // The missing store is tried only with commands that read, since "set" creates a store that is
  // not there.
  const std::vector<std::vector<std::string>> cases = {
      {"--registry", blocked, "set", "kioskSettings", "KioskUser", "secret-1"},
      {"--registry", blocked, "delete", "kioskSettings", "KioskUser"},
      {"--registry", missing, "list"},
      {"--registry", missing, "get", "kioskSettings", "KioskName"},
      {"--registry", damaged, "get", "kioskSettings", "KioskName"},
  };
  for (const auto& args : cases) {
    const ToolRun r = run(args, std::nullopt);
    EXPECT_EQ(r.exitCode, 1) << ::testing::PrintToString(args);
    EXPECT_TRUE(r.err.starts_with("zerkiosk-settings: cannot ")) << r.err;
    // The first case carries a credential on its command line, which the error message must not
    // repeat.
    EXPECT_EQ(r.err.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace zk
