// The restart after an update goes to the service manager; the start-up check logs its outcome
// and restarts only after a build was put in place.
#include "host/restart_self.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace zk {
namespace {

// Records the words it is given and every log line.
class RecordingManager final : public ServiceManager, public ServiceLogger {
 public:
  RecordingManager() {
    SetStdLogOutput([this](std::string_view line) { record(std::string(line)); });
    glLog = this;
  }
  ~RecordingManager() override {
    glLog = nullptr;
    SetStdLogOutput(nullptr);
  }

  // Under a service manager: in a terminal the restart replaces the process itself.
  bool Interactive() const override { return false; }
  std::unique_ptr<ServiceLogger> Logger(MaybeFailure&) override { return nullptr; }
  MaybeFailure Control(const std::string& action) override {
    record("control " + action);
    return answer;
  }
  MaybeFailure Run(ServiceProgram&) override { return std::nullopt; }
  void Info(const std::string& m) override { record("I " + m); }
  void Error(const std::string& m) override { record("E " + m); }

  void record(std::string line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
    cv.notify_all();
  }
  void waitFor(const std::string& line) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
  bool saw(const std::string& line) {
    std::lock_guard lock(mu);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  MaybeFailure answer;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
};

TEST(RestartSelf, AsksTheServiceManagerToRestartTheService) {
  RecordingManager manager;
  RestartSelf(manager, {"/opt/zerkiosk/zerkiosk", {"zerkiosk"}}, std::chrono::milliseconds(0));
  EXPECT_TRUE(manager.saw("control restart"));
  manager.answer = "systemctl restart ZerovaKioskService.service failed with exit status 5";
  RestartSelf(manager, {"/opt/zerkiosk/zerkiosk", {"zerkiosk"}}, std::chrono::milliseconds(0));
  std::vector<std::string> controls;
  for (const auto& line : manager.lines)
    if (line.starts_with("control ")) controls.push_back(line);
  EXPECT_EQ(controls, (std::vector<std::string>{"control restart", "control restart"}));
}

TEST(UpdateCheckTask, LogsTheOutcomeAndRestartsNothing) {
  // The running build being the latest is what most starts find: information, not an error.
  const struct {
    const char* outcome;
    const char* line;
  } cases[] = {
      {"*** Suuliin [zervo.1.0.3.80] version ajillaj bn",
       "I Check update Result *** Suuliin [zervo.1.0.3.80] version ajillaj bn"},
      {"Check Prod update fail : connection refused",
       "E Check update Result Check Prod update fail : connection refused"},
  };
  for (const auto& c : cases) {
    RecordingManager manager;
    int checks = 0;
    UpdateCheckTask({[&] {
                       ++checks;
                       return MaybeFailure(c.outcome);
                     },
                     [&] { manager.record("restart"); }},
                    std::chrono::milliseconds(0));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(manager.lines,
              (std::vector<std::string>{"I Before sleep", "I Update Checking", c.line}));
  }
}

TEST(UpdateCheckTask, RestartsAfterASuccessfulCheck) {
  RecordingManager manager;
  UpdateCheckTask({[] { return MaybeFailure(); }, [&] { manager.record("restart"); }},
                  std::chrono::milliseconds(0));
  manager.waitFor("restart");  // on a thread of its own
}

}  // namespace
}  // namespace zk
