/*
 * Runs the start-up steps in an order where each relies on the one before: folders, log, command
 * line, configuration, service manager, then the service itself. Several paths leave early: help
 * or a bad flag, an unusable configuration file, the version word, and any other positional word,
 * which goes to the service manager as a control command. Only a command line without words
 * reaches the staged-build trial and the service. The configuration travels through the shared
 * glSysConfig, first set to defaults, then replaced by the file, then adjusted by flags.
 */
#include "host/entry.hpp"

#include <iostream>
#include <thread>

#include "core/globals.hpp"
#include "core/version_record.hpp"
#include "host/command_line.hpp"
#include "host/config_file.hpp"
#include "host/folders.hpp"
#include "host/hlv_service.hpp"
#include "host/restart_self.hpp"
#include "host/update_trial.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

// Returns false when the process must end (the outcome is already reported).
bool loadConfigFile(const std::string& path) {
  if (path.empty()) return true;
  const ConfigFileResult result = ReadConfigFile(path);
  // An unreadable file is reported on standard output, a file that does not decode in the log.
  if (result.outcome == ConfigFileResult::Outcome::Unreadable) {
    std::cout << result.error << "\n";
    return false;
  }
  if (result.outcome == ConfigFileResult::Outcome::Invalid) {
    LOGError("PANIC Configration file Parser: %s\n", result.error.c_str());
    return false;
  }
  return true;
}

// Has to run after the file is loaded, since loading replaces the whole configuration. An empty
// value, as from "-port=", leaves the configured one in place. Each update changes a single member
// under the lock.
void applyFlagOverrides(const CommandLine& line) {
  if (!line.bind.empty()) {
    LOGInfo("Override Listen Ip %s", line.bind.c_str());
    glSysConfig.update([&](MiniSvrConfig& c) { c.BindIP = line.bind; });
  }
  if (!line.port.empty()) {
    LOGInfo("Override Listen Port %s", line.port.c_str());
    glSysConfig.update([&](MiniSvrConfig& c) { c.BindPort = line.port; });
  }
}

void printVersion() {
  const ZerovaKioskAppVersion version{std::string(glBuildDate), kBuildOs, std::string(glVersion),
                                      std::string(glBinaryPath)};
  try {
    std::cout << encode(version).dump(4) << "\n";
  } catch (const Json::exception& e) {
    LOGDebug("Json Builder Fail %s", e.what());
  }
}

// The outcome is only logged: the caller exits with status 0 whether or not the command succeeded.
void forwardControlWord(ServiceManager& manager, const std::string& word) {
  if (auto err = manager.Control(word))
    LOGDebug("Operation %s Fail, %s", word.c_str(), err->c_str());
  else
    LOGDebug("Operation %s OK", word.c_str());
}

}  // namespace

int KioskMain(const std::string& program, const std::vector<std::string>& args,
              const EntryDeps& deps) {
  // The log is not open yet, so a failure here goes through StdLog.
  if (auto err = setDirectories()) {
    StdLog("%s", err->c_str());
    return 1;
  }
  InitLogWriter();
  LOGInfo("Halvora local Socket Bridge %s (%s)", std::string(glVersion).c_str(),
          std::string(glBuildDate).c_str());

  const CommandLineResult parsed = ParseCommandLine(args);
  if (parsed.outcome != CommandLineResult::Outcome::Parsed) {
    if (parsed.outcome == CommandLineResult::Outcome::Invalid) std::cerr << parsed.error << "\n";
    std::cerr << UsageText(program);
    // Usage goes to standard error in both cases; the exit status tells them apart, 0 for
    // requested help and 2 for a bad command line.
    return parsed.outcome == CommandLineResult::Outcome::Help ? 0 : 2;
  }
  const CommandLine& line = parsed.line;

  glSysConfig.set(MiniSvrConfig{});
  // Ends with status 0 although the file was unusable; the message is the only sign of it.
  if (!loadConfigFile(line.config)) return 0;
  applyFlagOverrides(line);

  const std::string word = line.words.empty() ? "" : line.words.front();
  // Answered before a service manager is made, so printing the version does not depend on one.
  if (word == "version") {
    printVersion();
    return 0;
  }

  MaybeFailure failure;
  // Shared with the restart, which may still run while the process ends.
  const std::shared_ptr<ServiceManager> manager = deps.makeManager(kKioskService, failure);
  if (!manager) {
    StdLog("%s", failure.value_or("cannot create the service").c_str());
    return 1;
  }

  // The logger lives as long as the process: request threads may log until the very end.
  std::unique_ptr<ServiceLogger> logger = manager->Logger(failure);
  // Ownership is given up on purpose: glLog keeps the raw pointer and nothing here deletes it.
  glLog = logger.release();
  if (failure) LOGError("Service Start Problem %s", failure->c_str());
  LOGInfo("*** Service bolsnii daraa");

  if (!word.empty()) {
    forwardControlWord(*manager, word);
    return 0;
  }
  // Puts the program name back in front, as `args` lacks it and a started build expects a full
  // argument vector.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  RestartTarget installed{InstalledExecutable(), argv};
  // A staged build runs on trial first; this process serves only when there is none or it failed.
  if (!InTrial()) {
    // A returned status means the trial has settled this run, and it becomes the exit status;
    // without one, start-up goes on below.
    if (const auto status = RunStagedTrial(installed.executable, argv, TrialTimesFromEnvironment()))
      return *status;
  }
  // `installed` is moved from here, so its executable path must not be used after this line.
  const SelfUpdater updater = ProcessUpdater(std::move(installed), manager);
  // The detached thread takes its own copy of the updater, because it may still be running when
  // this function returns.
  if (is_production()) std::thread([updater] { UpdateCheckTask(updater); }).detach();
  HLVService service(
      [&](const ServiceSignals& signals) { deps.mainFunction(updater, TrialReporting(signals)); });
  if (auto err = manager->Run(service)) {
    LOGError("Service Start Problem %s", err->c_str());
    return 1;
  }
  return 0;
}

}  // namespace zk
