// The trial run of a staged build. The executable's path keeps the previous build until the new
// one has proved itself, so whatever happens to the new build, the next start runs code that can
// put things right: the previous build, started by systemd or in a terminal, finds the staged
// build and runs it as its child. The child reports ready and alive through a pipe (the parent
// relays both to systemd); once it has been ready and alive for the probation time, the parent
// gives it the executable's name. If it exits, crashes, never reports ready or stops reporting
// before that, the parent discards it, remembers its version as failed and serves itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/service_signals.hpp"

namespace zk {

// What the parent tells the build on trial, in its environment.
inline constexpr const char* kTrialFdVariable = "ZERKIOSK_TRIAL_FD";
inline constexpr const char* kTrialAliveVariable = "ZERKIOSK_TRIAL_ALIVE_MS";
inline constexpr const char* kTrialExecutableVariable = "ZERKIOSK_TRIAL_EXECUTABLE";

struct TrialTimes {
  std::chrono::milliseconds ready;      // from start to ready
  std::chrono::milliseconds probation;  // from ready to the commit, alive all along
  std::chrono::milliseconds feedGap;    // the longest silence allowed during probation
};

// ZERKIOSK_UPDATE_READY_MS (60 s), ZERKIOSK_UPDATE_PROBATION_MS (two minutes); the silence is
// systemd's watchdog time-out (30 s without one), at most half the probation.
TrialTimes TrialTimesFromEnvironment();

// Whether this process is a build on trial.
bool InTrial();

// The path the kiosk is installed under: the parent's, for a build on trial (which runs from the
// staged file), else the file this process runs.
std::filesystem::path InstalledExecutable();

// Runs the staged build beside `executable` on trial with these arguments, if one waits. The exit
// status when this process must end (the build served and ended, or a stop was requested);
// nothing when this process goes on to serve (no trial, or the new build was rolled back).
std::optional<int> RunStagedTrial(const std::filesystem::path& executable,
                                  const std::vector<std::string>& argv, const TrialTimes& times);

// In a build on trial, signals that also report to the parent; elsewhere `own` unchanged.
ServiceSignals TrialReporting(ServiceSignals own);

}  // namespace zk
