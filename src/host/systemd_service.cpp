#include "host/systemd_service.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "host/notify_socket.hpp"
#include "host/update_trial.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// How long systemd waits for a sign of life before it restarts the service.
constexpr std::chrono::seconds kWatchdogTimeout{30};
// Descriptors for every connection the server may hold (idle keep-alive ones included) with room
// to spare; the usual soft limit of 1024 is too few.
constexpr int kOpenFileLimit = 65536;

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

class ProcessRunner final : public CommandRunner {
 public:
  MaybeFailure Run(const std::vector<std::string>& argv) override {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return argv[0] + ": cannot be run";
    std::string command;
    for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
    return command + " failed with exit status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
};

class ConsoleLogger final : public ServiceLogger {
 public:
  void Info(const std::string& message) override { write("I", message); }
  void Error(const std::string& message) override { write("E", message); }

 private:
  void write(const char* level, const std::string& message) {
    std::lock_guard lock(mu_);
    std::cerr << level << ": " << message;
    if (message.empty() || message.back() != '\n') std::cerr << '\n';
    std::cerr.flush();
  }
  std::mutex mu_;
};

class JournalLogger final : public ServiceLogger {
 public:
  explicit JournalLogger(const std::string& ident) : ident_(ident) {
    openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
  }
  ~JournalLogger() override { closelog(); }
  void Info(const std::string& message) override { syslog(LOG_INFO, "%s", message.c_str()); }
  void Error(const std::string& message) override { syslog(LOG_ERR, "%s", message.c_str()); }

 private:
  std::string ident_;  // openlog keeps the pointer
};

class SystemdServiceManager final : public ServiceManager {
 public:
  SystemdServiceManager(ServiceIdentity identity, SystemdOptions options)
      : identity_(std::move(identity)), options_(std::move(options)) {}

  // systemd sets INVOCATION_ID for every unit it starts; a terminal run has none.
  bool Interactive() const override { return std::getenv("INVOCATION_ID") == nullptr; }

  std::unique_ptr<ServiceLogger> Logger(MaybeFailure& error) override {
    error.reset();
    if (Interactive()) return std::make_unique<ConsoleLogger>();
    return std::make_unique<JournalLogger>(identity_.name);
  }

  MaybeFailure Control(const std::string& action) override {
    if (action == "install") return install();
    if (action == "uninstall") return uninstall();
    if (action == "start" || action == "stop" || action == "restart")
      return systemctl({action, unitName()});
    return "Unknown action " + action;
  }

  MaybeFailure Run(ServiceProgram& program) override {
    const sigset_t stopSignals = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    MaybeFailure error;
    notify_ = NotifySocketFromEnvironment(error);
    notifying_ = notify_ != nullptr;
    if (error) LOGError("Service Start Problem %s", error->c_str());
    program.Start(*this);
    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    if (notify_) report(*notify_, "STOPPING=1");
    program.Stop(*this);
    if (restarting_) return "ending so that systemd starts the updated executable";
    return std::nullopt;
  }

  // The service's own user may not ask systemd for a restart; as a notify service it stops
  // cleanly instead and fails, so that Restart=on-failure starts the executable again. A build on
  // trial does the same: its parent, systemd's main process, ends with its status.
  MaybeFailure RestartService() override {
    if (!notifying_ && !InTrial()) return Control("restart");
    restarting_ = true;
    if (kill(getpid(), SIGTERM) != 0) return std::string("cannot stop: ") + std::strerror(errno);
    return std::nullopt;
  }

  // READY=1 once the kiosk listens; WATCHDOG=1 at half the watchdog time-out, so that one late
  // message does not end the service.
  ServiceSignals Signals() override {
    if (!notify_) return {};
    ServiceSignals signals;
    signals.ready = [socket = notify_] { report(*socket, "READY=1"); };
    if (const auto timeout = WatchdogTimeoutFromEnvironment()) {
      // A lost message is what the watchdog is there for; logging it every time would flood.
      signals.alive = [socket = notify_] { static_cast<void>(socket->Send("WATCHDOG=1")); };
      signals.alive_interval =
          std::max(std::chrono::milliseconds(1),
                   std::chrono::duration_cast<std::chrono::milliseconds>(*timeout / 2));
    }
    return signals;
  }

 private:
  std::string unitName() const { return identity_.name + ".service"; }
  fs::path unitPath() const { return fs::path(options_.unitDir) / unitName(); }

  MaybeFailure systemctl(std::vector<std::string> args) {
    args.insert(args.begin(), "systemctl");
    return options_.runner->Run(args);
  }

  MaybeFailure install() {
    std::error_code ec;
    if (fs::exists(unitPath(), ec)) return "Init already exists: " + unitPath().string();
    {
      std::ofstream out(unitPath());
      out << SystemdUnitText(identity_, options_.executable);
      if (!out.flush()) return "cannot write " + unitPath().string();
    }
    if (auto err = systemctl({"daemon-reload"})) return err;
    return systemctl({"enable", unitName()});
  }

  MaybeFailure uninstall() {
    std::error_code ec;
    if (!fs::exists(unitPath(), ec)) return "Service is not installed: " + unitPath().string();
    // Disabling a unit that is already disabled is harmless; its failure is not the point here.
    systemctl({"disable", unitName()});
    if (!fs::remove(unitPath(), ec))
      return "cannot remove " + unitPath().string() + ": " + ec.message();
    return systemctl({"daemon-reload"});
  }

  static void report(const NotifySocket& socket, std::string_view message) {
    if (auto error = socket.Send(message)) LOGError("Service Notify Problem %s", error->c_str());
  }

  ServiceIdentity identity_;
  SystemdOptions options_;
  std::shared_ptr<NotifySocket> notify_;  // set by Run when systemd asked for notifications
  std::atomic<bool> notifying_{false};    // notify_ is set; read by other threads
  std::atomic<bool> restarting_{false};
};

}  // namespace

std::shared_ptr<CommandRunner> NewProcessRunner() {
  return std::make_shared<ProcessRunner>();
}

std::string SystemdUnitText(const ServiceIdentity& identity, const std::string& executable) {
  const std::string user(kServiceUser);
  const std::string state(kStateFolder);
  const std::string lines[] = {
      "# " + identity.description,
      "[Unit]",
      "Description=" + identity.displayName,
      "After=network-online.target",
      "Wants=network-online.target",
      "",
      "[Service]",
      "Type=notify",
      "ExecStart=\"" + executable + "\"",
      "User=" + user,
      "Group=" + user,
      // The application folders (the log's included) go with the settings store and the journal.
      "Environment=PROGRAMDATA=" + state + " APPDATA=" + state + " LOCALAPPDATA=" + state,
      "StateDirectory=" + fs::path(state).filename().string(),
      "StateDirectoryMode=0700",
      "UMask=0077",
      "WatchdogSec=" + std::to_string(kWatchdogTimeout.count()),
      "Restart=on-failure",
      "RestartSec=5",
      "LimitNOFILE=" + std::to_string(kOpenFileLimit),
      "NoNewPrivileges=yes",
      "ProtectSystem=strict",
      "ProtectHome=yes",
      "PrivateTmp=yes",
      // The self-update writes the new executable beside the running one.
      "ReadWritePaths=\"" + fs::path(executable).parent_path().string() + "\"",
      "",
      "[Install]",
      "WantedBy=multi-user.target",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::unique_ptr<ServiceManager> NewSystemdServiceManager(const ServiceIdentity& identity,
                                                         SystemdOptions options,
                                                         MaybeFailure& error) {
  error.reset();
  if (options.executable.empty()) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
      error = "cannot find the executable: " + ec.message();
      return nullptr;
    }
    options.executable = self.string();
  }
  if (!options.runner) options.runner = NewProcessRunner();
  return std::make_unique<SystemdServiceManager>(identity, std::move(options));
}

void BlockStopSignals() {
  const sigset_t stopSignals = stopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

}  // namespace zk
