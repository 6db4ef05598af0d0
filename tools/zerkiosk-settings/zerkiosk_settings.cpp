// zerkiosk-settings: reads and changes the kiosk settings store from a shell (installation,
// service desk). Credentials are never printed: `get` and `list` show them masked.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal_command.hpp"
#include "sale/sale_journal.hpp"
#include "settings/fwd_token.hpp"
#include "settings/kiosk_settings.hpp"
#include "settings/registry.hpp"
#include "settings/registry_store.hpp"

namespace zk {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "zerkiosk-settings";
constexpr const char* kMask = "********";
constexpr std::string_view kRootPrefix = "SOFTWARE\\HALVORA\\";

using Args = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view usage;  // the arguments, for the usage text
  std::string_view help;
  std::size_t minArgs;
  std::size_t maxArgs;
  int (*run)(const Args& args);
};

std::string shown(const std::string& name, const std::string& value) {
  return IsSecretSetting(name) ? kMask : value;
}

int fail(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\n";
  return kExitFailed;
}

// Empty when the setting is missing or not a string; a store that cannot be read is a failure,
// not an empty value.
int get(const Args& args) {
  std::string value;
  try {
    value = RegistryStore::open(RegistryFile())
                .readString(getRegistryPath(args[0], args[1]), args[1])
                .value_or("");
  } catch (const RegistryError& e) {
    return fail("cannot read " + RegistryFile() + ": " + e.what());
  }
  std::cout << shown(args[1], value) << "\n";
  return kExitOk;
}

// Without VALUE the value is read from standard input (one trailing newline dropped), so a
// credential need not appear in the process list or the shell history.
int set(const Args& args) {
  std::string value;
  if (args.size() == 3) {
    value = args[2];
  } else {
    value.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (value.ends_with('\n')) value.pop_back();
  }
  if (auto err = WriteRegistry(args[0], args[1], value))
    return fail("cannot store " + args[0] + " " + args[1] + ": " + err->Error);
  return kExitOk;
}

int remove(const Args& args) {
  try {
    RegistryStore::open(RegistryFile()).deleteKey(getRegistryPath(args[0], args[1]));
  } catch (const RegistryError& e) {
    return fail("cannot delete " + args[0] + " " + args[1] + ": " + e.what());
  }
  return kExitOk;
}

// "SECTION NAME" of a setting's value; empty for anything that is not a setting.
std::string settingLabel(const RegistryValue& value) {
  if (!value.Key.starts_with(kRootPrefix)) return "";
  const std::string rest = value.Key.substr(kRootPrefix.size());
  const auto split = rest.find('\\');
  if (split == std::string::npos || rest.find('\\', split + 1) != std::string::npos) return "";
  return rest.substr(0, split) + " " + rest.substr(split + 1);
}

int list(const Args&) {
  std::vector<RegistryValue> values;
  try {
    values = RegistryStore::open(RegistryFile()).values();
  } catch (const RegistryError& e) {
    return fail("cannot read " + RegistryFile() + ": " + e.what());
  }
  for (const auto& value : values) {
    const std::string label = settingLabel(value);
    if (label.empty()) continue;
    const std::string text =
        value.Type == ValueType::String
            ? value.Data
            : "(not a string, type " + std::to_string(static_cast<int>(value.Type)) + ")";
    std::cout << label << " = " << shown(value.Name, text) << "\n";
  }
  return kExitOk;
}

// The kiosk keeps only the token's SHA-256, so this is the one time the token is shown; a new
// token replaces the old one at once.
int fwdToken(const Args&) {
  const std::string token = NewFwdToken();
  if (auto err = WriteRegistry("kioskSettings", kFwdTokenSHA256, FwdTokenDigest(token)))
    return fail(std::string("cannot store kioskSettings ") + kFwdTokenSHA256 + ": " + err->Error);
  std::cout << token << "\n";
  return kExitOk;
}

// Add a subcommand by adding a row.
constexpr Command kCommands[] = {
    {"get", "SECTION NAME", "print a setting (empty when not set)", 2, 2, get},
    {"set", "SECTION NAME [VALUE]", "store a setting; VALUE from standard input when left out", 2,
     3, set},
    {"delete", "SECTION NAME", "delete a setting", 2, 2, remove},
    {"list", "", "print every setting as \"SECTION NAME = VALUE\"", 0, 0, list},
    {"journal", "[--unconfirmed] [--json [--since ID]] [--journal PATH]",
     "list the sale journal; --unconfirmed: the sales to reconcile; --json: one JSON object per "
     "line, after sale ID with --since",
     0, 6, journalCommand},
    {"fwd-token", "", "make a new POST /fwd token, keep its SHA-256, print the token once", 0, 0,
     fwdToken},
};

void printUsage(std::ostream& out) {
  out << "usage: " << kProgram << " [--registry PATH] COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : kCommands) {
    std::string line = std::string(c.name) + " " + std::string(c.usage);
    line.resize(std::max<std::size_t>(line.size() + 2, 28), ' ');
    out << "  " << line << c.help << "\n";
  }
  out << "\nThe store is PATH, else $ZERKIOSK_REGISTRY, else " << kDefaultRegistryFile
      << ".\nSection and setting names are not case-sensitive; credentials are shown masked.\n";
  out << "The sale journal is the --journal PATH, else $ZERKIOSK_JOURNAL, else "
      << kDefaultJournalFile << ".\n";
  out << "Run as root, the tool acts as the owner of the file's folder (the service account).\n";
}

// Run as root (as the installation steps do), the tool acts as the owner of the file's folder, the
// service account: the files it creates there (the store or journal, their -wal and -shm files)
// stay the service's to open. Nothing when that is done or not needed, else why it failed.
std::optional<std::string> actAsFolderOwner(const std::string& file) {
  if (::geteuid() != 0) return std::nullopt;
  const std::string folder = std::filesystem::path(file).parent_path().string();
  struct stat owner {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &owner) != 0 || owner.st_uid == 0)
    return std::nullopt;  // no folder yet, or root's own: nothing to keep
  if (::setgroups(0, nullptr) != 0 || ::setegid(owner.st_gid) != 0 || ::seteuid(owner.st_uid) != 0)
    return "cannot act as the owner of " + folder + " (" + std::strerror(errno) +
           "); run the command as that user, e.g. runuser -u zerkiosk -- " + kProgram + " ...";
  return std::nullopt;
}

int usageError(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\n";
  printUsage(std::cerr);
  return kExitUsage;
}

int run(Args args) {
  auto next = args.begin();
  while (next != args.end() && next->starts_with("-")) {
    if (*next == "-h" || *next == "--help") {
      printUsage(std::cout);
      return kExitOk;
    }
    if (*next != "--registry") return usageError("unknown option " + *next);
    if (++next == args.end() || next->empty()) return usageError("--registry needs a PATH");
    SetRegistryFile(*next++);
  }
  if (next == args.end()) return usageError("no command given");
  const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                     [&](const Command& c) { return c.name == *next; });
  if (command == std::end(kCommands)) return usageError("unknown command " + *next);
  const Args rest(next + 1, args.end());
  if (rest.size() < command->minArgs || rest.size() > command->maxArgs)
    return usageError("wrong number of arguments for " + std::string(command->name));
  if (auto problem = actAsFolderOwner(command->name == "journal" ? JournalFile() : RegistryFile()))
    return fail(*problem);
  return command->run(rest);
}

}  // namespace
}  // namespace zk

int main(int argc, char** argv) {
  return zk::run(zk::Args(argv + 1, argv + argc));
}
