#include "log/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.hpp"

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
    SetStdLogOutput(
        [this](std::string_view line) { lines.emplace_back(line.substr(kStampLength)); });
  }
  void TearDown() override {
    glLog.store(nullptr);
    SetStdLogOutput({});
  }

  static constexpr std::size_t kStampLength = std::string_view("2023/07/04 13:14:35 ").size();
  std::vector<std::string> lines;
  FakeServiceLogger service;
};

struct RouteCase {
  Level level;
  bool production;
  bool wrapperLogger;
  std::vector<std::string> stdLines;
  std::vector<std::string> serviceEntries;
};

TEST_F(LogLevels, RoutesEachLevelPerRunModeAndWrapperLogger) {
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
    lines.clear();
    service.entries.clear();
    glLog.store(c.wrapperLogger ? &service : nullptr);
    detail::Route(c.level, c.production, "m 1");
    EXPECT_THAT(lines, ElementsAreArray(c.stdLines));
    EXPECT_THAT(service.entries, ElementsAreArray(c.serviceEntries));
  }
}

TEST_F(LogLevels, PublicCallsFormatAndFollowTheBuildsRunMode) {
  LOGDebug("%s=%d", "a", 7);
  LOGInfo("%s", "i");
  LOGError("%d%%", 50);
  if (is_production()) {
    EXPECT_THAT(lines, IsEmpty());
  } else {
    EXPECT_THAT(lines, ElementsAre("Debug a=7\n", "Debug Info i\n", "Debug Error 50%\n"));
  }
  glLog.store(&service);
  LOGInfo("%s", "i");
  LOGError("%d%%", 50);
  EXPECT_THAT(service.entries, ElementsAre("info: i", "error: 50%"));
}

TEST_F(LogLevels, StandardLoggerEndsEveryLineWithOneLineFeed) {
  StdLog("Backend Resp: %s", "{}");
  StdLog("already ended\n");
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

TEST(StdLogDeathTest, FatalWritesTheLineAndExitsWithStatusOne) {
  EXPECT_EXIT(StdLogFatal("cannot start: %s", "no wrapper"), ::testing::ExitedWithCode(1),
              "[0-9:/ ]+cannot start: no wrapper\n");
}

}  // namespace
}  // namespace zk
