#include "settings/registry.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>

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

Setting settingOf(const std::string& section, const std::string& name) {
  return {getRegistryPath(section, name), upper(name)};
}

void storeString(RegistryStore& store, const Setting& setting, const std::string& value) {
  if (!store.keyExists(setting.path)) {
    store.createKey(setting.path);
    LOGDebug("Registery CreateKey %s", setting.path.c_str());
  }
  store.setValue(setting.path, setting.valueName, ValueType::String, value);
}

// Runs body(store, setting) as one write transaction; a failure is the U001 error record.
template <class F>
MaybeError writeSetting(const Setting& setting, F&& body) {
  try {
    auto store = RegistryStore::create(RegistryFile());
    store.immediate([&] { body(store, setting); });
    return {};
  } catch (const RegistryError& e) {
    return NewAppError("runtime", "U001", e.what());
  }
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

std::string getRegistryPath(const std::string& section, const std::string& name) {
  const std::string upperSection = upper(section);
  const std::string upperName = upper(name);
  const char* format = "%s\\%s\\%s";
  const int length =
      std::snprintf(nullptr, 0, format, kRegistryRoot, upperSection.c_str(), upperName.c_str());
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
  return writeSetting(settingOf(section, name), [&](RegistryStore& store, const Setting& setting) {
    const auto current = store.readString(setting.path, setting.valueName).value_or("");
    storeString(store, setting, change(current));
  });
}

}  // namespace zk
