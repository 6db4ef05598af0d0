/*
 * Reads and writes kiosk settings as strings in a SQLite-backed tree, opening a fresh connection
 * for each operation. Section and name become one key path, and the value sits in that key under
 * the setting's own name. Writes go through writeSetting, which creates the store if needed, runs
 * the change in one transaction and turns store errors into a U001 record; reads open an existing
 * store and fall back to an empty string. The choice in glRegistryFile decides which file is used,
 * so set it before the first access.
 */
#include "settings/registry.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/globals.hpp"
#include "log/log.hpp"
#include "settings/registry_store.hpp"

namespace zk {
namespace {

constexpr const char* kRegistryRoot = "SOFTWARE\\HALVORA";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The setting's value is named like its key.
struct Setting {
  std::string path;
  std::string valueName;
};

// ("installSettings", "OperatorUser") gives the key SOFTWARE\HALVORA\INSTALLSETTINGS\OPERATORUSER
// holding a value named OPERATORUSER.
Setting settingOf(const std::string& section, const std::string& name) {
  return {getRegistryPath(section, name), upper(name)};
}

void storeString(RegistryStore& store, const Setting& setting, const std::string& value) {
  // The key has to be there first, since a value row refers to its key by foreign key.
  if (!store.keyExists(setting.path)) {
    store.createKey(setting.path);
    LOGDebug("Registery CreateKey %s", setting.path.c_str());
  }
  store.setValue(setting.path, setting.valueName, ValueType::String, value);
}

// Runs body(store, setting) as one write transaction; a failure is the U001 error record.
template <class F>
MaybeError writeSetting(const Setting& setting, F&& body) {
  // Only store errors become a record; another exception thrown by body rolls the transaction back
  // and passes through to the caller.
  try {
    auto store = RegistryStore::create(RegistryFile());
    store.immediate([&] { body(store, setting); });
    return {};
  } catch (const RegistryError& e) {
    return NewAppError("runtime", "U001", e.what());
  }
}

// Why this process may not read and write `path`; nothing when it may.
std::optional<std::string> accessProblem(const std::string& path, int mode) {
  if (::access(path.c_str(), mode) == 0) return std::nullopt;
  return path + ": " + std::strerror(errno);
}

}  // namespace

std::string RegistryFile() {
  if (auto chosen = glRegistryFile.get(); !chosen.empty()) return chosen;
  const char* env = std::getenv("ZERKIOSK_REGISTRY");
  return env && *env ? env : kDefaultRegistryFile;
}

void SetRegistryFile(std::string file) {
  glRegistryFile.set(std::move(file));
}

std::optional<std::string> SettingsStoreProblem() {
  const std::string file = RegistryFile();
  std::error_code missing;
  if (!std::filesystem::exists(file, missing)) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    // Making a file needs write and search permission on its folder; a bare file name has no
    // parent path, so the current folder is checked.
    return accessProblem(folder.empty() ? "." : folder, W_OK | X_OK);
  }
  // SQLite opens a store it may only read without a word, and fails on the first write.
  for (const std::string& path : {file, file + "-wal", file + "-shm"}) {
    if (path != file && !std::filesystem::exists(path, missing)) continue;
    if (auto problem = accessProblem(path, R_OK | W_OK)) return problem;
  }
  try {
    auto store = RegistryStore::open(file);
    // An empty write transaction still takes the write lock, so it can fail where the permission
    // checks above found nothing wrong.
    store.immediate([] {});
  } catch (const RegistryError& e) {
    return file + ": " + e.what();
  }
  return std::nullopt;
}

void LogSettingsStore() {
  if (const auto problem = SettingsStoreProblem())
    LOGError("Settings store cannot be used, every setting reads as empty: %s", problem->c_str());
  else
    LOGInfo("Settings store: %s", RegistryFile().c_str());
}

std::string getRegistryPath(const std::string& section, const std::string& name) {
  const std::string upperSection = upper(section);
  const std::string upperName = upper(name);
  const char* format = "%s\\%s\\%s";
  const int length =
      std::snprintf(nullptr, 0, format, kRegistryRoot, upperSection.c_str(), upperName.c_str());
  // The first snprintf only measures; the second may write size() + 1 bytes because its
  // terminating null lands on the string's own.
  std::string path(static_cast<std::size_t>(length), '\0');
  std::snprintf(path.data(), path.size() + 1, format, kRegistryRoot, upperSection.c_str(),
                upperName.c_str());
  return path;
}

std::string ReadRegistry(const std::string& section, const std::string& name) {
  const Setting setting = settingOf(section, name);
  try {
    auto store = RegistryStore::open(RegistryFile());
    return store.readString(setting.path, setting.valueName).value_or("");
  } catch (const RegistryError&) {
    return "";
  }
}

MaybeError WriteRegistry(const std::string& section, const std::string& name,
                         const std::string& value) {
  return writeSetting(settingOf(section, name), [&](RegistryStore& store, const Setting& setting) {
    storeString(store, setting, value);
  });
}

std::optional<std::string> RegistryWritable() {
  try {
    // create may leave a new store file with its tables behind; only the probe's own write is
    // rolled back.
    RegistryStore::create(RegistryFile()).probeWrite();
    return std::nullopt;
  } catch (const RegistryError& e) {
    return e.what();
  }
}

std::string DeleteRegistry(const std::string& section, const std::string& name) {
  try {
    RegistryStore::open(RegistryFile()).deleteKey(getRegistryPath(section, name));
  } catch (const RegistryError&) {
    // Not reported, by contract.
  }
  return "";
}

MaybeError UpdateRegistry(const std::string& section, const std::string& name,
                          const std::function<std::string(const std::string&)>& change) {
  // The read happens after the write lock is taken, so two processes adding 1 to "5" end at "7",
  // not both at "6". Were change to write a setting itself, its second connection would wait out
  // the busy time-out on this lock and fail.
  return writeSetting(settingOf(section, name), [&](RegistryStore& store, const Setting& setting) {
    const auto current = store.readString(setting.path, setting.valueName).value_or("");
    storeString(store, setting, change(current));
  });
}

}  // namespace zk
