/*
 * Combines two installation settings into the operator's login string, and matches setting names
 * against a fixed list of credentials.
 */
#include "settings/kiosk_settings.hpp"

#include <strings.h>
#include <algorithm>
#include <array>

#include "core/base64.hpp"
#include "settings/registry.hpp"

namespace zk {

std::string OperatorBasicCredential() {
  const std::string user = ReadRegistry(kInstallSettings, kOperatorUser);
  if (user.empty()) return "";
  return Base64Encode(user + ":" + ReadRegistry(kInstallSettings, kOperatorPassword));
}

bool IsSecretSetting(const std::string& name) {
  static constexpr std::array kSecrets{"KioskUser",          "PekkoAPIKey",      "PekkoAPIToken",
                                       kPekkoStatusPassword, kPekkoStatusAPIKey, kOperatorPassword};
  // The store ignores case in names, so an exact comparison would miss "pekkoapikey", which
  // reaches the same setting as "PekkoAPIKey".
  return std::any_of(kSecrets.begin(), kSecrets.end(),
                     [&](const char* secret) { return ::strcasecmp(secret, name.c_str()) == 0; });
}

}  // namespace zk
