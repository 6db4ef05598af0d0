// Kiosk settings: one string per setting under SOFTWARE\HALVORA\<SECTION>\<NAME>, in the settings
// store file (see RegistryFile). Names are compared without regard to case.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/app_error.hpp"

namespace zk {

inline constexpr const char* kDefaultRegistryFile = "/var/lib/zerkiosk/registry.db";

// The store file: the one set with SetRegistryFile, else $ZERKIOSK_REGISTRY, else the default.
std::string RegistryFile();
// Chooses the store file for this process (command line, tests); empty restores the default.
void SetRegistryFile(std::string file);

// Why this process cannot read and write the store file (for example a store the installation
// wrote as another user); nothing when it can. A store not made yet is fine where this process
// may make it.
std::optional<std::string> SettingsStoreProblem();
// Logs at start whether the store can be used: an error naming the file and the cause, since every
// setting would read as empty.
void LogSettingsStore();

// "SOFTWARE\HALVORA\<SECTION>\<NAME>", section and name in upper case.
std::string getRegistryPath(const std::string& section, const std::string& name);

// The setting's string value; empty on any failure (missing, not a string, store unreadable).
std::string ReadRegistry(const std::string& section, const std::string& name);

// Stores the setting, creating its key and every missing key above it. On failure: "runtime" /
// U001 with the cause.
MaybeError WriteRegistry(const std::string& section, const std::string& name,
                         const std::string& value);

// Deletes the setting's key. The outcome is not reported; always returns an empty string.
std::string DeleteRegistry(const std::string& section, const std::string& name);

// Replaces the setting with change(current value) atomically across threads and processes; the
// current value is empty when missing or unreadable. change must not touch the settings itself.
// On failure: "runtime" / U001 with the cause, and nothing is stored.
MaybeError UpdateRegistry(const std::string& section, const std::string& name,
                          const std::function<std::string(const std::string&)>& change);

// Whether the store can take a write now (creating the file when missing); changes no setting.
// The failure's cause, or nothing.
std::optional<std::string> RegistryWritable();

}  // namespace zk
