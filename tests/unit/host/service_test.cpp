// The service host against a service-manager double, and the systemd layer against a recorded
// command runner.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "../../support/notify_listener.hpp"
#include "../../support/process.hpp"
#include "host/hlv_service.hpp"
#include "host/systemd_service.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Captures the standard logger and acts as the wrapper's logger, so every log line is seen.
class LogCapture : public ServiceLogger {
 public:
  LogCapture() {
    SetStdLogOutput([this](std::string_view line) { add(std::string(line)); });
    glLog = this;
  }
  ~LogCapture() override {
    glLog = nullptr;
    SetStdLogOutput(nullptr);
  }
  void Info(const std::string& m) override { add("I " + m); }
  void Error(const std::string& m) override { add("E " + m); }

  void waitFor(const std::string& line) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class NullManager final : public ServiceManager {
 public:
  bool Interactive() const override { return true; }
  std::unique_ptr<ServiceLogger> Logger(MaybeFailure&) override { return nullptr; }
  MaybeFailure Control(const std::string&) override { return std::nullopt; }
  MaybeFailure Run(ServiceProgram&) override { return std::nullopt; }
};

TEST(HLVService, StartReturnsAtOnceAndRunLogsAroundTheMainFunction) {
  LogCapture log;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  HLVService service(
      [&](const ServiceSignals&) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
      },
      std::chrono::milliseconds(1));
  NullManager manager;
  service.Start(manager);  // returns although the main function blocks
  log.waitFor("I *** before RunMainFunction");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  log.waitFor("I *** after RunMainFunction");
  service.Stop(manager);
  EXPECT_TRUE(service.exitRequested());
  const auto lines = log.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("I Starting OS: linux Architecture: ")) << lines[0];
  EXPECT_EQ(lines[1], "I *** before RunMainFunction");
  EXPECT_EQ(lines[2], "I *** after RunMainFunction");
  EXPECT_EQ(lines.back(), "I HlvConn stopping!");
}

class RecordingRunner final : public CommandRunner {
 public:
  MaybeFailure Run(const std::vector<std::string>& argv) override {
    commands.push_back(argv);
    return failWith;
  }
  std::vector<std::vector<std::string>> commands;
  MaybeFailure failWith;
};

class Systemd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("zk-systemd-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    runner = std::make_shared<RecordingRunner>();
    MaybeFailure error;
    manager =
        NewSystemdServiceManager(kKioskService, {dir.string(), "/opt/zk/zerkiosk", runner}, error);
    ASSERT_TRUE(manager);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path unitFile() const { return dir / "ZerovaKioskService.service"; }

  fs::path dir;
  std::shared_ptr<RecordingRunner> runner;
  std::unique_ptr<ServiceManager> manager;
};

TEST_F(Systemd, InstallWritesTheUnitThenReloadsAndEnables) {
  EXPECT_EQ(manager->Control("install"), std::nullopt);
  std::ifstream in(unitFile());
  const std::string unit((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(unit.find("Description=Halvora Zerova Kiosk Bridge Connection\n"), std::string::npos);
  EXPECT_NE(unit.find("# Halvora Zerova Kiosk bridge service\n"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=\"/opt/zk/zerkiosk\"\n"), std::string::npos);
  EXPECT_EQ(unit, SystemdUnitText(kKioskService, "/opt/zk/zerkiosk"));
  using Cmd = std::vector<std::string>;
  EXPECT_EQ(runner->commands,
            (std::vector<Cmd>{{"systemctl", "daemon-reload"},
                              {"systemctl", "enable", "ZerovaKioskService.service"}}));
  EXPECT_TRUE(manager->Control("install").has_value()) << "a second install must fail";
}

TEST_F(Systemd, UninstallRemovesTheUnit) {
  EXPECT_TRUE(manager->Control("uninstall").has_value()) << "nothing installed yet";
  ASSERT_EQ(manager->Control("install"), std::nullopt);
  runner->commands.clear();
  EXPECT_EQ(manager->Control("uninstall"), std::nullopt);
  EXPECT_FALSE(fs::exists(unitFile()));
  using Cmd = std::vector<std::string>;
  EXPECT_EQ(runner->commands,
            (std::vector<Cmd>{{"systemctl", "disable", "ZerovaKioskService.service"},
                              {"systemctl", "daemon-reload"}}));
}

TEST_F(Systemd, ControlWords) {
  for (const char* word : {"start", "stop", "restart"}) {
    runner->commands.clear();
    EXPECT_EQ(manager->Control(word), std::nullopt);
    EXPECT_EQ(
        runner->commands,
        (std::vector<std::vector<std::string>>{{"systemctl", word, "ZerovaKioskService.service"}}));
  }
  runner->failWith = "systemctl start failed with exit status 5";
  EXPECT_EQ(manager->Control("start"), "systemctl start failed with exit status 5");
  runner->commands.clear();
  EXPECT_EQ(manager->Control("status"), "Unknown action status");
  EXPECT_TRUE(runner->commands.empty());
}

TEST(SystemdUnit, NotifyServiceWithAWatchdogUnderItsOwnUserOnAReadOnlySystem) {
  EXPECT_EQ(SystemdUnitText(kKioskService, "/opt/zerkiosk/zerkiosk"),
            "# Halvora Zerova Kiosk bridge service\n"
            "[Unit]\n"
            "Description=Halvora Zerova Kiosk Bridge Connection\n"
            "After=network-online.target\n"
            "Wants=network-online.target\n"
            "\n"
            "[Service]\n"
            "Type=notify\n"
            "ExecStart=\"/opt/zerkiosk/zerkiosk\"\n"
            "User=zerkiosk\n"
            "Group=zerkiosk\n"
            "Environment=PROGRAMDATA=/var/lib/zerkiosk APPDATA=/var/lib/zerkiosk "
            "LOCALAPPDATA=/var/lib/zerkiosk\n"
            "StateDirectory=zerkiosk\n"
            "StateDirectoryMode=0700\n"
            "UMask=0077\n"
            "WatchdogSec=30\n"
            "Restart=on-failure\n"
            "RestartSec=5\n"
            "LimitNOFILE=65536\n"
            "NoNewPrivileges=yes\n"
            "ProtectSystem=strict\n"
            "ProtectHome=yes\n"
            "PrivateTmp=yes\n"
            "ReadWritePaths=\"/opt/zerkiosk\"\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

// systemd's own reading of the unit: every key known, the executable found. Needs systemd's
// tools, which containers often lack.
TEST(SystemdUnit, SystemdAcceptsIt) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (!fs::exists(analyze)) GTEST_SKIP() << analyze << " is not installed";
  const testing::TempDir dir;
  const fs::path executable = dir.path() / "opt" / "zerkiosk";
  fs::create_directories(executable.parent_path());
  fs::copy_file("/bin/true", executable);
  const fs::path unit = dir.path() / "ZerovaKioskService.service";
  std::ofstream(unit) << SystemdUnitText(kKioskService, executable.string());
  const testing::ProcessResult r =
      testing::RunProcess({analyze, "verify", unit.string()}, {}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "") << "systemd warned about the unit";
}

// The program a Run test drives: Start sends what the manager asked for and stops the run.
class SignallingProgram final : public ServiceProgram {
 public:
  void Start(ServiceManager& manager) override {
    signals = manager.Signals();
    if (signals.ready) signals.ready();
    if (signals.alive) signals.alive();
    std::raise(SIGTERM);  // blocked in this thread by Run, so it waits for Run's sigwait
  }
  void Stop(ServiceManager&) override { stopped = true; }
  ServiceSignals signals;
  bool stopped = false;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST_F(Systemd, RunTellsSystemdReadyAliveAndStopping) {
  const testing::NotifyListener listener;
  const ScopedEnv socket("NOTIFY_SOCKET", listener.address());
  const ScopedEnv watchdog("WATCHDOG_USEC", "30000000");
  SignallingProgram program;
  EXPECT_EQ(manager->Run(program), std::nullopt);
  EXPECT_TRUE(program.stopped);
  EXPECT_EQ(program.signals.alive_interval, std::chrono::seconds(15));
  for (const char* message : {"READY=1", "WATCHDOG=1", "STOPPING=1"})
    EXPECT_EQ(listener.receive(std::chrono::seconds(10)), message);
}

TEST_F(Systemd, WithoutAWatchdogOnlyReadiness) {
  const testing::NotifyListener listener;
  const ScopedEnv socket("NOTIFY_SOCKET", listener.address());
  SignallingProgram program;
  manager->Run(program);
  EXPECT_TRUE(program.signals.ready);
  EXPECT_FALSE(program.signals.alive);
  EXPECT_EQ(listener.receive(std::chrono::seconds(10)), "READY=1");
  EXPECT_EQ(listener.receive(std::chrono::seconds(10)), "STOPPING=1");
}

// After an update the service restarts itself. Run by systemd, its user may not call systemctl:
// it stops and fails, so that Restart=on-failure starts the new executable. In a terminal the
// control word does the restart.
class RestartingProgram final : public ServiceProgram {
 public:
  void Start(ServiceManager& manager) override {
    outcome = manager.RestartService();
    // A restart through the control word leaves this run to be stopped.
    if (!runner_->commands.empty()) std::raise(SIGTERM);
  }
  void Stop(ServiceManager&) override { stopped = true; }
  explicit RestartingProgram(const RecordingRunner& runner) : runner_(&runner) {}
  MaybeFailure outcome;
  bool stopped = false;

 private:
  const RecordingRunner* runner_;
};

TEST_F(Systemd, RestartUnderSystemdEndsTheRunAsAFailure) {
  const testing::NotifyListener listener;
  const ScopedEnv socket("NOTIFY_SOCKET", listener.address());
  RestartingProgram program(*runner);
  EXPECT_TRUE(manager->Run(program).has_value());
  EXPECT_TRUE(program.stopped);
  EXPECT_EQ(program.outcome, std::nullopt);
  EXPECT_TRUE(runner->commands.empty()) << "systemctl was run";
  EXPECT_EQ(listener.receive(std::chrono::seconds(10)), "STOPPING=1");
}

TEST_F(Systemd, RestartOutsideSystemdUsesTheControlWord) {
  RestartingProgram program(*runner);
  EXPECT_EQ(manager->Run(program), std::nullopt);
  ASSERT_EQ(runner->commands.size(), 1u);
  EXPECT_EQ(runner->commands[0],
            (std::vector<std::string>{"systemctl", "restart", "ZerovaKioskService.service"}));
}

TEST_F(Systemd, OutsideSystemdNoSignals) {
  SignallingProgram program;
  manager->Run(program);
  EXPECT_TRUE(program.stopped);
  EXPECT_FALSE(program.signals.ready);
  EXPECT_FALSE(program.signals.alive);
}

TEST(ProcessRunner, ReportsExitStatus) {
  auto runner = NewProcessRunner();
  EXPECT_EQ(runner->Run({"true"}), std::nullopt);
  EXPECT_EQ(runner->Run({"false"}), "false failed with exit status 1");
  EXPECT_EQ(runner->Run({"sh", "-c", "exit 3"}), "sh -c exit 3 failed with exit status 3");
  EXPECT_EQ(runner->Run({"/nonexistent/zk-tool"}), "/nonexistent/zk-tool: cannot be run");
}

}  // namespace
}  // namespace zk
