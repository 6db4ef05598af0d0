// Settings with a meaning of their own to this library: the operator API login kept by the
// installation (start-up writes KioskUser from it) and the settings that are credentials.
#pragma once

#include <string>

namespace zk {

inline constexpr const char* kInstallSettings = "installSettings";
inline constexpr const char* kOperatorUser = "OperatorUser";
inline constexpr const char* kOperatorPassword = "OperatorPassword";

// The wallet status API's own login, in the kioskSettings section.
inline constexpr const char* kPekkoStatusUser = "PekkoStatusUser";
inline constexpr const char* kPekkoStatusPassword = "PekkoStatusPassword";
inline constexpr const char* kPekkoStatusAPIKey = "PekkoStatusAPIKey";

// Standard Base64 of "<OperatorUser>:<OperatorPassword>" from the installSettings section; empty
// when no user is set, so no made-up login is ever produced.
std::string OperatorBasicCredential();

// Whether the setting holds a credential that is never shown (KioskUser in any section, the
// wallet key and token, the wallet status password and key, the operator password). Names compare
// without regard to case.
bool IsSecretSetting(const std::string& name);

}  // namespace zk
