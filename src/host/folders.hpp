// The application folders, made first of all at start (before the log is open).
#pragma once

#include <optional>
#include <string>

namespace zk {

// Sets glAppDirLocal to the working folder and glAppDirGlobal, glAppDirSystem and glAppDirCache
// to <APPDATA|PROGRAMDATA|LOCALAPPDATA>/ZerovaKiosk/ZervoService, creating them with their
// parents (mode 0755). Unset variables take the Linux places: APPDATA $HOME/.config,
// PROGRAMDATA /var/lib, LOCALAPPDATA $HOME/.cache. Returns the error text when a folder cannot
// be determined or created; the caller reports it and ends the process.
std::optional<std::string> setDirectories();

}  // namespace zk
