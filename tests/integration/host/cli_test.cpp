// The kiosk executable as an operator runs it: version, flags, configuration file, control words,
// and a terminal run stopped with Ctrl+C.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "../../support/notify_listener.hpp"
#include "../../support/process.hpp"

namespace zk {
namespace {

using testing::Process;
using testing::ProcessResult;
using testing::TempDir;

// The path is fixed at compile time and contains a slash, so no search through PATH can pick up
// another copy of the executable.
const std::string kBinary = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk";
const std::string kDevBinary = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk-dev";

// Each test gets a fixture of its own, and with it its own directory, so the configuration and
// registry of one test cannot reach another. Command lines that end by themselves go through
// run(); tests that signal a serving kiosk create a Process and finish with wait().
class Cli : public ::testing::Test {
 protected:
  // Returned by value, so a test can replace one entry, as with PROGRAMDATA or ZERKIOSK_LISTEN,
  // and hand over the rest unchanged. Port 0 makes the system choose a free port, so kiosks
  // running at the same time do not collide.
  std::map<std::string, std::string> env() const {
    const auto& p = dir.path();
    return {{"PROGRAMDATA", p / "programdata"},
            {"APPDATA", p / "appdata"},
            {"LOCALAPPDATA", p / "localappdata"},
            {"HOME", p},
            {"ZERKIOSK_REGISTRY", p / "registry.db"},
            {"ZERKIOSK_LISTEN", "127.0.0.1:0"},
            {"ZERKIOSK_MONITOR_URL", "http://127.0.0.1:9"}};
  }
  // Takes the arguments by value because the executable goes in front of them: {"version"} becomes
  // the kiosk's path followed by version.
  ProcessResult run(std::vector<std::string> args, const std::string& binary = kBinary) const {
    args.insert(args.begin(), binary);
    return testing::RunProcess(args, env(), dir.path());
  }
  std::filesystem::path writeFile(const std::string& name, const std::string& text) const {
    const auto path = dir.path() / name;
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file, so the text is complete before a kiosk is started with the path.
    std::ofstream(path) << text;
    return path;
  }
  TempDir dir;
};

// Compared byte for byte, so the order of the keys, the four-space indent and the final newline
// all count.
const std::string kVersionRecord = std::string(R"({
    "build_date": ")") + ZK_BUILD_DATE +
                                   R"(",
    "os_type": "linux",
    "version": "zervo.1.0.3.80",
    "path": ")" + ZK_UPDATE_PROD_BINARY_URL +
                                   "\"\n}\n";

TEST_F(Cli, VersionPrintsTheRecordIndentedByFourSpaces) {
  // Neither a word after version nor flags before it change the record.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"version"}, {"version", "start"}, {"-bind", "10.0.0.1", "-port", "9999", "version"}}) {
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kVersionRecord);
  }
}

TEST(BuildDate, IsTheTimeOfTheBuildInUtc) {
  // Taken when the build was configured, so no later than the link of the executable and no
  // earlier than this check was written; a reproducible build stamps SOURCE_DATE_EPOCH instead.
  std::tm parts{};
  std::istringstream(ZK_BUILD_DATE) >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
  // A failed parse sets only a fail bit, and text after the seconds is ignored; the length catches
  // a suffix such as Z. Ten characters of date, the T and eight of time make 19.
  ASSERT_EQ(std::string(ZK_BUILD_DATE).size(), 19u) << ZK_BUILD_DATE;
  // timegm reads the fields as UTC; mktime would shift the result by the local offset.
  const auto built = std::chrono::system_clock::from_time_t(timegm(&parts));
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    EXPECT_EQ(built, std::chrono::system_clock::from_time_t(std::stoll(epoch)));
    return;
  }
  struct stat binary {};
  ASSERT_EQ(stat(kBinary.c_str(), &binary), 0);
  const auto linked = std::chrono::system_clock::from_time_t(binary.st_mtime);
  EXPECT_LE(built, linked) << ZK_BUILD_DATE;
  EXPECT_GE(built, std::chrono::sys_days(std::chrono::December / 18 / 2026)) << ZK_BUILD_DATE;
}

TEST_F(Cli, ConfigurationFileIsReadBeforeTheVersion) {
  const auto good = writeFile("good.json", R"({"bind_port":"7000"})");
  // The same key as above with a number where a string is expected: valid JSON, yet nothing is
  // printed.
  const auto bad = writeFile("bad.json", R"({"bind_port":7000})");
  const auto garbage = writeFile("garbage.json", "not json");
  struct Case {
    std::string config;
    std::string out;  // empty: compared by prefix below
    bool printsVersion;
  };
  const Case cases[] = {
      {good.string(), kVersionRecord, true},
      {bad.string(), "", false},
      {garbage.string(), "", false},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run({"-config", c.config, "version"});
    EXPECT_EQ(r.status, 0) << c.config;
    EXPECT_EQ(r.out, c.out) << c.config;
  }
  // Unlike a file with bad content, a missing one is named on standard output; the status is 0 in
  // both cases.
  const ProcessResult missing = run({"-config", (dir.path() / "none.json").string(), "version"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_NE(missing.out.find("none.json"), std::string::npos) << missing.out;
  EXPECT_EQ(missing.out.find("zervo"), std::string::npos) << "the version must not be printed";
}

TEST_F(Cli, UnknownFlagPrintsUsageAndExits2) {
  const ProcessResult r = run({"-verbose", "version"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("flag provided but not defined: -verbose"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Usage of "), std::string::npos);
  EXPECT_NE(r.err.find("Config JSON"), std::string::npos);
}

TEST_F(Cli, UnknownControlWordEndsWithStatus0) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"status"}, {"status", "x"}}) {
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Cli, FolderThatCannotBeCreatedEndsWithStatus1) {
  // A regular file stands where a folder is needed, so creating anything beneath it fails even for
  // root.
  writeFile("file", "");
  auto e = env();
  e["PROGRAMDATA"] = (dir.path() / "file").string();
  const ProcessResult r = testing::RunProcess({kBinary, "version"}, e, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
}

TEST_F(Cli, TerminalRunServesUntilCtrlC) {
  Process kiosk({kBinary}, env(), dir.path());
  // The signal must wait for this output: sent before the kiosk handles SIGINT, it would kill the
  // process by its default action.
  ASSERT_TRUE(kiosk.waitForOutput("glTour : kiosk\n")) << kiosk.outputSoFar();
  kiosk.signal(SIGINT);
  const ProcessResult r = kiosk.wait();
  EXPECT_EQ(r.status, 0);
  for (const char* line : {"I: *** Service bolsnii daraa\n", "I: *** before RunMainFunction\n",
                           "I: Running PROD Mode.\n", "I: HlvConn stopping!\n",
                           // The update check task of a production build waits its minute.
                           "I: Before sleep\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << " missing from\n" << r.err;
  EXPECT_EQ(r.err.find("Debug"), std::string::npos) << "a production build writes no debug lines";
}

TEST_F(Cli, ServiceOutlivesItsWebServer) {
  auto e = env();
  e["ZERKIOSK_LISTEN"] = "256.0.0.1:1";  // cannot be bound
  Process kiosk({kBinary}, e, dir.path());
  // Still running after the server gave up; the stop request ends it.
  ASSERT_TRUE(kiosk.waitForError("I: *** after RunMainFunction\n")) << kiosk.errorSoFar();
  kiosk.signal(SIGTERM);
  const ProcessResult r = kiosk.wait();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("I: HlvConn stopping!\n"), std::string::npos) << r.err;
}

// As systemd runs it: ready once it listens, alive while it serves, stopping on SIGTERM.
TEST_F(Cli, ServiceTellsSystemdItsState) {
  const testing::NotifyListener listener;
  auto e = env();
  e["NOTIFY_SOCKET"] = listener.address();
  // In microseconds, so a watchdog period of 0.2 s.
  e["WATCHDOG_USEC"] = "200000";
  e["INVOCATION_ID"] = "0123456789abcdef0123456789abcdef";
  Process kiosk({kBinary}, e, dir.path());
  constexpr auto kWait = std::chrono::seconds(30);
  EXPECT_EQ(listener.receive(kWait), "READY=1");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(listener.receive(kWait), "WATCHDOG=1");
  kiosk.signal(SIGTERM);
  // Heartbeats may still be queued ahead of the stop message, so this waits for the message
  // instead of expecting it next.
  EXPECT_TRUE(listener.waitFor("STOPPING=1", kWait));
  EXPECT_EQ(kiosk.wait().status, 0);
}

// A listener that failed never says it is ready, so systemd's start time-out restarts it.
TEST_F(Cli, ServiceWithoutAListenerNeverSaysReady) {
  const testing::NotifyListener listener;
  auto e = env();
  e["ZERKIOSK_LISTEN"] = "256.0.0.1:1";
  e["NOTIFY_SOCKET"] = listener.address();
  // A watchdog is requested here as well; without it the missing WATCHDOG=1 would show nothing.
  e["WATCHDOG_USEC"] = "200000";
  Process kiosk({kBinary}, e, dir.path());
  ASSERT_TRUE(kiosk.waitForError("I: *** after RunMainFunction\n")) << kiosk.errorSoFar();
  kiosk.signal(SIGTERM);
  EXPECT_EQ(kiosk.wait().status, 0);
  // The process has ended, so whatever it sent is already waiting; the first message being the
  // stop shows that none came before it.
  EXPECT_EQ(listener.receive(std::chrono::seconds(1)), "STOPPING=1")
      << "nothing but the stop, no READY=1 nor WATCHDOG=1";
}

TEST_F(Cli, DevelopmentBuildWritesDebugLinesToStandardErrorAndTheLog) {
  const ProcessResult r = run({"-bind", "10.0.0.1", "-port", "9999", "status"}, kDevBinary);
  EXPECT_EQ(r.status, 0);
  for (const char* line :
       {"Debug Info Halvora local Socket Bridge zervo.1.0.3.80 (" ZK_BUILD_DATE ")\n",
        "Debug Info Override Listen Ip 10.0.0.1\n", "Debug Info Override Listen Port 9999\n",
        "Debug Operation status Fail, Unknown action status\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << " missing from\n" << r.err;
  const std::string log =
      Process::readFile(dir.path() / "appdata/ZerovaKiosk/ZervoService/log/zerkiosk_debug.log");
  EXPECT_NE(log.find("Debug Operation status Fail, Unknown action status\n\x03"), std::string::npos)
      << log;
  // With fewer than two characters, size() - 2 would wrap around and substr would throw.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.substr(log.size() - 2), "\n\x03");
}

}  // namespace
}  // namespace zk
