#include "host/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/globals.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0755;
const fs::path kAppFolder = fs::path("ZerovaKiosk") / "ZervoService";

// A folder-valued result or the reason there is none.
struct Folder {
  fs::path path;
  std::string error;
};

std::string envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Folder homeFolder() {
  if (auto home = envOrEmpty("HOME"); !home.empty()) return {home, {}};
  // Services started without a login environment have no HOME; the account still has one.
  if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir)
    return {account->pw_dir, {}};
  return {{}, "cannot determine the home folder: HOME is not set"};
}

// The known-folder variable, else its Linux counterpart: an absolute fallback as it is, a relative
// one below the home folder.
Folder knownFolder(const char* variable, const fs::path& fallback) {
  if (auto value = envOrEmpty(variable); !value.empty()) return {value, {}};
  if (fallback.is_absolute()) return {fallback, {}};
  Folder home = homeFolder();
  if (!home.error.empty()) return home;
  return {home.path / fallback, {}};
}

// mkdir -p with an explicit mode (the process umask still applies, as for any mkdir).
std::optional<std::string> makeFolders(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), kFolderMode) == 0) continue;
    const int error = errno;
    // An existing folder is fine; anything else, a file in the way included, is not.
    if (error == EEXIST && fs::is_directory(partial)) continue;
    return "mkdir " + partial.string() + ": " + std::strerror(error == EEXIST ? ENOTDIR : error);
  }
  return {};
}

}  // namespace

std::optional<std::string> setDirectories() {
  std::error_code ec;
  const fs::path local = fs::current_path(ec);
  if (ec) return "getwd: " + ec.message();
  glAppDirLocal.set(local.string());

  const struct {
    const char* variable;
    fs::path fallback;
    Shared<std::string>& target;
  } folders[] = {
      {"APPDATA", ".config", glAppDirGlobal},
      {"PROGRAMDATA", "/var/lib", glAppDirSystem},
      {"LOCALAPPDATA", ".cache", glAppDirCache},
  };
  for (const auto& f : folders) {
    const Folder base = knownFolder(f.variable, f.fallback);
    if (!base.error.empty()) return base.error;
    const fs::path folder = base.path / kAppFolder;
    if (auto err = makeFolders(folder)) return err;
    f.target.set(folder.string());
  }
  return {};
}

}  // namespace zk
