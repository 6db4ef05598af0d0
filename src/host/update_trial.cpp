/*
 * Lets the previous build run a staged one as its child and decide whether that build is kept.
 * RunStagedTrial checks the trial record and hands over to a Trial, which forks the child and then
 * loops in one thread over the report pipe, the stop signals and the next deadline. The loop ends
 * when the child does, or when a deadline passes and the child is killed. The record's started
 * flag is set on disk before the fork and cleared again after a requested stop, so a flag found
 * set at start means an unfinished trial. The child's side reads its pipe and times from the
 * environment.
 */
#include "host/update_trial.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/globals.hpp"
#include "host/environment.hpp"
#include "host/notify_socket.hpp"
#include "log/log.hpp"
#include "settings/registry.hpp"
#include "update/self_update.hpp"
#include "update/staged_build.hpp"
#include "update/version_ordinal.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// What the build on trial writes to the pipe, one byte per report.
constexpr char kReadyReport = 'R';
constexpr char kAliveReport = 'A';
constexpr auto kDefaultReady = 60s;  // within systemd's start time-out (90 s)
constexpr auto kDefaultProbation = 120s;
constexpr auto kDefaultWatchdog = 30s;
// How long a build asked to stop during its trial may take before it is killed.
constexpr auto kStopGrace = 10s;

// The whole text must be a positive decimal number: "500" gives 500 ms, while "0", "-5", "5s" and
// an overflowing value give the fallback. errno is cleared first because strtoll sets it on
// overflow but does not reset it.
milliseconds fromEnvironment(const char* name, milliseconds fallback) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value <= 0) return fallback;
  return milliseconds(value);
}

long long seconds(milliseconds time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time).count();
}

// The exit status of a waited-for process, as a shell would give it.
int exitStatus(int status) {
  // A process ended by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string endText(int status) {
  if (WIFSIGNALED(status))
    return std::string("it was ended by signal ") + ::strsignal(WTERMSIG(status));
  return "it exited with status " + std::to_string(exitStatus(status));
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Puts the previous build back in charge: the staged build goes, its version is remembered.
void rollBack(const fs::path& executable, const TrialRecord& trial, const std::string& why) {
  DiscardStagedBuild(executable);
  // A version that cannot be stored is only logged; the previous build goes on to serve all the
  // same.
  if (auto failure = WriteRegistry("kioskSettings", kUpdateFailedVersion, trial.version))
    LOGError("update: cannot remember the failed version: %s", failure->Error.c_str());
  LOGError("update: %s rolled back: %s", trial.version.c_str(), why.c_str());
  LOGError("update: %s serves again; %s is not installed again (kioskSettings %s)",
           std::string(glVersion).c_str(), trial.version.c_str(), kUpdateFailedVersion);
}

// The child that runs the staged build, its reports' pipe and the stop signals, watched together.
class Trial {
 public:
  Trial(fs::path executable, TrialRecord record, TrialTimes times)
      : executable_(std::move(executable)), record_(std::move(record)), times_(times) {}
  ~Trial() {
    for (const int fd : {reports_, signals_})
      if (fd >= 0) ::close(fd);
  }
  // The destructor closes the descriptors, so a copy would close them twice.
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;

  std::optional<int> run(const std::vector<std::string>& argv);

 private:
  MaybeFailure start(const std::vector<std::string>& argv);
  std::optional<milliseconds> untilNextDeadline() const;
  // Each returns the outcome once the trial is over.
  std::optional<std::optional<int>> onReports();
  // The outer optional is empty while the trial goes on. Once it is over, the inner one holds this
  // process's exit status, or nothing when this process is to serve itself.
  std::optional<std::optional<int>> onDeadline();
  void onStopRequest();
  std::optional<int> ended(int status);
  void commit();

  fs::path executable_;
  TrialRecord record_;
  TrialTimes times_;
  pid_t child_ = -1;
  int reports_ = -1;
  int signals_ = -1;
  std::unique_ptr<NotifySocket> notify_;  // relays to systemd, when it asked for notifications
  Clock::time_point started_;
  // Set by the first ready report only; probation counts from here.
  std::optional<Clock::time_point> ready_;
  Clock::time_point lastAlive_;
  std::optional<Clock::time_point> stopping_;
  // Ends the ready, silence and probation deadlines, even when the installation itself failed.
  bool committed_ = false;
};

MaybeFailure Trial::start(const std::vector<std::string>& argv) {
  int pipe[2];
  // Close-on-exec keeps the read end out of the new image; the child clears the flag on the write
  // end alone.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  reports_ = pipe[0];
  // The parent speaks to systemd for the child; the child reports to the parent.
  std::vector<std::string> environment =
      EnvironmentWithout({"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID", kTrialFdVariable,
                          kTrialAliveVariable, kTrialExecutableVariable});
  environment.push_back(std::string(kTrialFdVariable) + "=" + std::to_string(pipe[1]));
  // Reporting at half the allowed gap leaves room for a late report: a gap of 30 s gives 15000.
  environment.push_back(std::string(kTrialAliveVariable) + "=" +
                        std::to_string((times_.feedGap / 2).count()));
  environment.push_back(std::string(kTrialExecutableVariable) + "=" + executable_.string());
  const fs::path staged = NewExecutablePath(executable_);
  std::vector<std::string> arguments = argv;
  // All strings are built before the fork, so the child has only fcntl, execve and _exit left to
  // call. If execve fails, status 127 reaches the parent as a closed pipe and the build is rolled
  // back.
  ExecTexts exec(arguments, environment);
  started_ = Clock::now();
  child_ = ::fork();
  if (child_ == 0) {
    ::fcntl(pipe[1], F_SETFD, 0);  // the one descriptor the child keeps
    ::execve(staged.c_str(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  // The close below may overwrite fork's errno. It must happen in the parent, since the pipe
  // reports its end only when no write end is left open.
  const int saved = errno;
  ::close(pipe[1]);
  if (child_ < 0) return std::string("fork: ") + std::strerror(saved);
  ::fcntl(reports_, F_SETFL, O_NONBLOCK);
  MaybeFailure notifyError;
  notify_ = NotifySocketFromEnvironment(notifyError);
  if (notifyError) LOGError("Service Notify Problem %s", notifyError->c_str());
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // A signalfd delivers only blocked signals, so SIGINT and SIGTERM must be blocked before the
  // trial; otherwise their default action would end this process.
  signals_ = ::signalfd(-1, &stop, SFD_CLOEXEC);
  return std::nullopt;
}

std::optional<int> Trial::run(const std::vector<std::string>& argv) {
  // Written before the fork: if this process dies during the trial, the next start finds the flag
  // and rolls back instead of trying the same build again.
  record_.started = true;
  if (auto failure = WriteTrialRecord(executable_, record_)) {
    // Without the record a lost trial could not be told; the previous build stays.
    DiscardStagedBuild(executable_);
    LOGError("update: the trial of %s cannot start: %s", record_.version.c_str(), failure->c_str());
    return std::nullopt;
  }
  LOGInfo("update: %s starts on trial", record_.version.c_str());
  if (auto failure = start(argv)) {
    rollBack(executable_, record_, "it could not be started: " + *failure);
    return std::nullopt;
  }
  for (;;) {
    // Built anew on each pass, so revents is zero for the signal entry when poll is told to watch
    // the pipe alone.
    pollfd watched[] = {{reports_, POLLIN, 0}, {signals_, POLLIN, 0}};
    const auto wait = untilNextDeadline();
    const int count =
        ::poll(watched, signals_ >= 0 ? 2 : 1, wait ? static_cast<int>(wait->count()) : -1);
    if (count < 0 && errno != EINTR) {
      LOGError("update: the trial cannot be watched: %s", std::strerror(errno));
      ::kill(child_, SIGKILL);
      return ended(waitFor(child_));
    }
    // Stop requests come before reports. Ctrl+C reaches parent and child together, and the child's
    // end must then count as a stop, not as a failure.
    if (count > 0 && (watched[1].revents & POLLIN)) onStopRequest();
    // Tests for any event, because a closed write end may show as POLLHUP without POLLIN.
    if (count > 0 && watched[0].revents != 0) {
      if (auto outcome = onReports()) return *outcome;
    }
    // Comes after the reports, so that bytes already waiting in the pipe count before silence is
    // judged.
    if (auto outcome = onDeadline()) return *outcome;
  }
}

// A stop request overrides the other deadlines; after the commit there is none and poll waits
// without limit. With a gap of 30 s and probation of 120 s, a build ready at 10 s and last heard
// at 25 s is due at min(55, 130) = 55 s.
std::optional<milliseconds> Trial::untilNextDeadline() const {
  std::optional<Clock::time_point> next;
  if (stopping_)
    next = *stopping_ + kStopGrace;
  else if (!ready_)
    next = started_ + times_.ready;
  else if (!committed_)
    next = std::min(lastAlive_ + times_.feedGap, *ready_ + times_.probation);
  if (!next) return std::nullopt;
  // Rounding up keeps poll from waking just before the deadline and spinning; a negative value
  // would make it wait forever.
  return std::max(0ms, std::chrono::ceil<milliseconds>(*next - Clock::now()));
}

std::optional<std::optional<int>> Trial::onReports() {
  char pieces[256];
  const ssize_t length = ::read(reports_, pieces, sizeof pieces);
  if (length < 0) return std::nullopt;  // EAGAIN, EINTR: nothing after all
  // End of file means the child's write end is closed, normally because it exited, so its status
  // is collected here.
  if (length == 0) return ended(waitFor(child_));
  for (const char report : std::string_view(pieces, static_cast<std::size_t>(length))) {
    lastAlive_ = Clock::now();
    // A repeated ready report counts as a sign of life but does not restart probation.
    if (report == kReadyReport && !ready_) {
      ready_ = lastAlive_;
      LOGInfo("update: %s is ready; it is kept after %lld s more", record_.version.c_str(),
              seconds(times_.probation));
      if (notify_) static_cast<void>(notify_->Send("READY=1"));
    } else if (report == kAliveReport && notify_) {
      static_cast<void>(notify_->Send("WATCHDOG=1"));
    }
  }
  return std::nullopt;
}

std::optional<std::optional<int>> Trial::onDeadline() {
  const auto now = Clock::now();
  // After the grace time the child is only killed here; the closed pipe then leads onReports to
  // the outcome.
  if (stopping_) {
    if (now >= *stopping_ + kStopGrace) ::kill(child_, SIGKILL);
    return std::nullopt;
  }
  if (committed_) return std::nullopt;
  std::string why;
  // Silence is tested before probation, so a build that has gone quiet is not committed at the
  // last moment. A commit leaves `why` empty and the loop goes on.
  if (!ready_ && now >= started_ + times_.ready)
    why = "it did not report ready within " + std::to_string(seconds(times_.ready)) + " s";
  else if (ready_ && now >= lastAlive_ + times_.feedGap)
    why = "it gave no sign of life for " + std::to_string(seconds(times_.feedGap)) + " s";
  else if (ready_ && now >= *ready_ + times_.probation)
    commit();
  if (why.empty()) return std::nullopt;
  ::kill(child_, SIGKILL);
  // The child is reaped before its staged file is discarded.
  waitFor(child_);
  rollBack(executable_, record_, why);
  // An empty inner optional inside a set outer one: the trial is over and this process serves.
  // Returning std::nullopt would mean that it goes on.
  return std::optional<int>();
}

void Trial::onStopRequest() {
  signalfd_siginfo info;
  // The read consumes the signal, or poll would report it again at once. A second request changes
  // nothing and does not extend the grace time.
  if (::read(signals_, &info, sizeof info) != sizeof info || stopping_) return;
  stopping_ = Clock::now();
  ::kill(child_, SIGTERM);
}

std::optional<int> Trial::ended(int status) {
  // Tested before the stop request: once committed, the child's status becomes this process's own,
  // so a failure still reaches systemd's Restart=on-failure.
  if (committed_) return exitStatus(status);
  if (stopping_) {
    // Stopped from outside, not failed: the next start tries again.
    record_.started = false;
    if (auto failure = WriteTrialRecord(executable_, record_))
      LOGError("update: %s", failure->c_str());
    LOGInfo("update: the trial of %s was stopped; it runs again at the next start",
            record_.version.c_str());
    // Zero, whatever the child's status, so that Restart=on-failure does not undo the stop.
    return 0;
  }
  rollBack(executable_, record_, endText(status) + (ready_ ? " on probation" : " before ready"));
  return std::nullopt;
}

void Trial::commit() {
  // Set before the result is known: if the installation fails, the child still serves until it
  // ends, and its version is not remembered as failed.
  committed_ = true;
  if (auto failure = CommitStagedBuild(executable_)) {
    DiscardStagedBuild(executable_);
    LOGError("update: %s cannot be installed: %s; %s stays", record_.version.c_str(),
             failure->c_str(), std::string(glVersion).c_str());
    return;
  }
  LOGInfo("update: %s ran %lld s and is installed; %s is removed", record_.version.c_str(),
          seconds(times_.probation), std::string(glVersion).c_str());
}

}  // namespace

TrialTimes TrialTimesFromEnvironment() {
  const milliseconds probation = fromEnvironment("ZERKIOSK_UPDATE_PROBATION_MS", kDefaultProbation);
  const auto watchdog = WatchdogTimeoutFromEnvironment();
  const milliseconds gap = watchdog ? std::chrono::duration_cast<milliseconds>(*watchdog)
                                    : milliseconds(kDefaultWatchdog);
  // Without a watchdog, 120 s of probation allows min(30, 60) = 30 s of silence, and 10 s allows 5
  // s. The floor of 2 ms keeps the halved interval passed to the child at 1 ms or more, since the
  // child would refuse 0 and use its fallback.
  return {fromEnvironment("ZERKIOSK_UPDATE_READY_MS", kDefaultReady), probation,
          std::max(2ms, std::min(gap, probation / 2))};
}

bool InTrial() {
  return std::getenv(kTrialFdVariable) != nullptr;
}

fs::path InstalledExecutable() {
  if (const char* path = std::getenv(kTrialExecutableVariable)) return path;
  return RunningExecutable();
}

std::optional<int> RunStagedTrial(const fs::path& executable, const std::vector<std::string>& argv,
                                  const TrialTimes& times) {
  const auto trial = ReadTrialRecord(executable);
  if (!trial) return std::nullopt;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link in the staged build's place counts as
  // missing, as does a path that cannot be examined.
  if (!fs::is_regular_file(fs::symlink_status(NewExecutablePath(executable), ec))) {
    LOGError("update: the staged build of %s is missing", trial->version.c_str());
    DiscardStagedBuild(executable);
    return std::nullopt;
  }
  // Only a strictly newer build is tried; an equal or older one is removed without being
  // remembered as failed.
  if (!(VersionOrdinal(glVersion) < VersionOrdinal(trial->version))) {
    LOGInfo("update: %s is staged, but %s is no older; the staged build is removed",
            trial->version.c_str(), std::string(glVersion).c_str());
    DiscardStagedBuild(executable);
    return std::nullopt;
  }
  if (trial->started) {
    rollBack(executable, *trial,
             "its trial never ended (the kiosk was killed or lost power during it)");
    return std::nullopt;
  }
  return Trial(executable, *trial, times).run(argv);
}

ServiceSignals TrialReporting(ServiceSignals own) {
  const char* text = std::getenv(kTrialFdVariable);
  if (!text) return own;
  const int fd = std::atoi(text);
  // Neither the kiosk's own children nor a blocked parent may hold the kiosk up.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  // With the pipe non-blocking, a report that finds it full is dropped; only an interrupted write
  // is repeated.
  const auto report = [fd](char what) {
    while (::write(fd, &what, 1) < 0 && errno == EINTR) {
    }
  };
  // These replace the ready and alive signals passed in; the parent is the one that notifies
  // systemd.
  own.ready = [report] { report(kReadyReport); };
  own.alive = [report] { report(kAliveReport); };
  own.alive_interval = fromEnvironment(kTrialAliveVariable, kDefaultWatchdog / 2);
  return own;
}

}  // namespace zk
