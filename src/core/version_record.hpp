// The version record: printed by `zerkiosk version` and published by the update server.
#pragma once

#include <string>

#include "core/record.hpp"

namespace zk {

struct ZerovaKioskAppVersion {
  std::string BuildDate;
  std::string OsType;
  std::string Version;
  std::string BinaryPath;
};
ZK_RECORD(ZerovaKioskAppVersion, ZK_FIELD(BuildDate, "build_date"), ZK_FIELD(OsType, "os_type"),
          ZK_FIELD(Version, "version"), ZK_FIELD(BinaryPath, "path"));

// Names of the platform this binary was built for, as the version record and the start-up log
// line report them.
#if defined(_WIN32)
inline constexpr const char* kBuildOs = "windows";
#else
inline constexpr const char* kBuildOs = "linux";
#endif
#if defined(__x86_64__)
inline constexpr const char* kBuildArch = "amd64";
#elif defined(__aarch64__)
inline constexpr const char* kBuildArch = "arm64";
#elif defined(__i386__)
inline constexpr const char* kBuildArch = "386";
#else
inline constexpr const char* kBuildArch = "unknown";
#endif

}  // namespace zk
