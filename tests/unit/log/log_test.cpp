/*
 * Checks where a log message ends up, in what form, and with which file settings. A message passes
 * through Route, which picks the service logger held in glLog, the standard logger, or neither,
 * depending on level, run mode and whether a service logger is installed. The LogLevels fixture
 * replaces the standard logger's output with a callback, while the later tests let it write to
 * standard error or to a real file. The output callback, glLog and the two application folders are
 * process-wide, so a test must set what it relies on, and whatever points into a test object must
 * be removed before that object dies.
 */
#include "log/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.hpp"
#include "core/record.hpp"
#include "log/logger.hpp"
#include "temp_dir.hpp"

namespace zk {
namespace {

using detail::Level;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

struct FakeServiceLogger : ServiceLogger {
  void Info(const std::string& message) override { entries.push_back("info: " + message); }
  void Error(const std::string& message) override { entries.push_back("error: " + message); }
  std::vector<std::string> entries;
};

// Captures standard-logger lines without their time stamp and installs a fake wrapper logger.
class LogLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback gets a view, so the text is copied here. A line shorter than the stamp would
    // make substr throw, so lines are expected to carry it in full.
    SetStdLogOutput(
        [this](std::string_view line) { lines.emplace_back(line.substr(kStampLength)); });
  }
  void TearDown() override {
    glLog.store(nullptr);
    // An empty function replaces the callback, which captured this fixture and must not outlive
    // it.
    SetStdLogOutput({});
  }

  // The stamp has a fixed width of 20 characters: 10 for the date, 8 for the time and two spaces.
  static constexpr std::size_t kStampLength = std::string_view("2023/07/04 13:14:35 ").size();
  std::vector<std::string> lines;
  FakeServiceLogger service;
};

// One row of the routing table; an empty list means that nothing may reach that destination.
struct RouteCase {
  Level level;
  bool production;
  bool wrapperLogger;
  std::vector<std::string> stdLines;
  std::vector<std::string> serviceEntries;
};

TEST_F(LogLevels, RoutesEachLevelPerRunModeAndWrapperLogger) {
  // Debug goes to the standard logger in development and nowhere in production, with or without a
  // wrapper. Info and Error go to the wrapper in both modes if there is one; without it,
  // development falls back to the standard logger with a "Debug " prefix and production drops
  // them.
  const RouteCase cases[] = {
      {Level::Debug, true, false, {}, {}},
      {Level::Debug, true, true, {}, {}},
      {Level::Debug, false, false, {"Debug m 1\n"}, {}},
      {Level::Debug, false, true, {"Debug m 1\n"}, {}},
      {Level::Info, true, false, {}, {}},
      {Level::Info, true, true, {}, {"info: m 1"}},
      {Level::Info, false, false, {"Debug Info m 1\n"}, {}},
      {Level::Info, false, true, {}, {"info: m 1"}},
      {Level::Error, true, false, {}, {}},
      {Level::Error, true, true, {}, {"error: m 1"}},
      {Level::Error, false, false, {"Debug Error m 1\n"}, {}},
      {Level::Error, false, true, {}, {"error: m 1"}},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << static_cast<int>(c.level) << " production "
                                      << c.production << " wrapper " << c.wrapperLogger);
    // The captures belong to the fixture, so without clearing them a row would also see the
    // entries of earlier rows.
    lines.clear();
    service.entries.clear();
    glLog.store(c.wrapperLogger ? &service : nullptr);
    // Calling Route directly lets one build cover both run modes, which the public calls cannot do
    // because they ask is_production().
    detail::Route(c.level, c.production, "m 1");
    EXPECT_THAT(lines, ElementsAreArray(c.stdLines));
    EXPECT_THAT(service.entries, ElementsAreArray(c.serviceEntries));
  }
}

TEST_F(LogLevels, PublicCallsFormatAndFollowTheBuildsRunMode) {
  // No wrapper is installed yet, so the outcome depends on the run mode of the build.
  LOGDebug("%s=%d", "a", 7);
  LOGInfo("%s", "i");
  LOGError("%d%%", 50);
  if (is_production()) {
    EXPECT_THAT(lines, IsEmpty());
  } else {
    EXPECT_THAT(lines, ElementsAre("Debug a=7\n", "Debug Info i\n", "Debug Error 50%\n"));
  }
  // With a wrapper in place, Info and Error take the same path in both modes, so the expectation
  // needs no branch.
  glLog.store(&service);
  LOGInfo("%s", "i");
  LOGError("%d%%", 50);
  EXPECT_THAT(service.entries, ElementsAre("info: i", "error: 50%"));
}

TEST_F(LogLevels, StandardLoggerEndsEveryLineWithOneLineFeed) {
  StdLog("Backend Resp: %s", "{}");
  StdLog("already ended\n");
  // Even an empty message yields a line, consisting of the line feed alone.
  StdLog("%s", "");
  EXPECT_THAT(lines, ElementsAre("Backend Resp: {}\n", "already ended\n", "\n"));
}

TEST(StdLog, WritesLocalDateAndTimeThenTheMessageToStandardError) {
  ::testing::internal::CaptureStderr();
  StdLog("*** FWD %s", "init");
  EXPECT_THAT(
      ::testing::internal::GetCapturedStderr(),
      MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\*\\*\\* FWD init\n"));
}

TEST(LogSetup, FileSettingsPerRunMode) {
  glAppDirSystem.set("/sys-dir");
  glAppDirGlobal.set("/roaming");
  EXPECT_EQ(encode(detail::LogFileSettings(true)).dump(),
            R"({"filename":"/sys-dir/log/zerkiosk.log","maxsize":100,"maxage":1,"maxbackups":50,)"
            R"("localtime":true,"compress":true,"log_end_character":3})");
  EXPECT_EQ(encode(detail::LogFileSettings(false)).dump(),
            R"({"filename":"/roaming/log/zerkiosk_debug.log","maxsize":10,"maxage":1,)"
            R"("maxbackups":5,"localtime":true,"compress":true,"log_end_character":3})");
}

// The standard logger after InitLogWriter: development builds copy each line to standard error,
// and the file holds every line followed by 0x03, but not the InitLogWriter line itself.
TEST(LogSetup, StandardLoggerWritesToTheFileOfTheRunMode) {
  // MatchesRegex must match the whole text, so the empty pattern in the production row demands
  // that nothing at all was written to standard error.
  const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  struct Case {
    bool production;
    std::string file;
    std::string standardError;
  };
  const Case cases[] = {
      {true, "log/zerkiosk.log", ""},
      {false, "log/zerkiosk_debug.log",
       stamp + "Debug Info InitLogWriter\n" + stamp + "Backend Resp: ok\n" + stamp + "second\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.production);
    // Both folders are new in each round. A log written to the wrong one would read as empty here
    // and fail the match.
    testing::TempDir system, roaming;
    glAppDirSystem.set(system.path.string());
    glAppDirGlobal.set(roaming.path.string());
    ::testing::internal::CaptureStderr();
    detail::InitLogWriter(c.production);
    StdLog("Backend Resp: %s", "ok");
    StdLog("second\n");
    // This has to come before the file is read and before the temporary folders are removed at the
    // end of the round.
    SetStdLogOutput({});  // closes the file
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(standardError, MatchesRegex(c.standardError));
    const std::string file = testing::readFile((c.production ? system : roaming).path / c.file);
    EXPECT_THAT(file, MatchesRegex(stamp + "Backend Resp: ok\n\x03" + stamp + "second\n\x03"));
  }
}

// EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run. The
// leading character class covers the time stamp.
TEST(StdLogDeathTest, FatalWritesTheLineAndExitsWithStatusOne) {
  EXPECT_EXIT(StdLogFatal("cannot start: %s", "no wrapper"), ::testing::ExitedWithCode(1),
              "[0-9:/ ]+cannot start: no wrapper\n");
}

}  // namespace
}  // namespace zk
