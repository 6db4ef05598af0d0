// The kiosk's self-update: compare the running version with the update server's records, fetch a
// newer build and its signature, check the signature against the kiosk's update key, and put the
// build in place of the running executable. The restart that follows belongs to the service host.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "peers/exchange.hpp"

namespace zk {

// The setting (section kioskSettings) holding the Base64 of the 32-byte public key that every
// build must be signed with.
inline constexpr const char* kUpdatePublicKey = "UpdatePublicKey";

// Larger answers are refused while they arrive: a kiosk build is a few tens of megabytes.
inline constexpr std::size_t kMaxBuildBytes = 256 * 1024 * 1024;
// A signature file holds the 64 signature bytes; a few more are read so that a longer file is
// refused as such rather than cut.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

// What the callers of a check need: the check itself, and the restart after a successful one.
struct SelfUpdater {
  std::function<MaybeFailure()> check;
  std::function<void()> restart;
};

// One check. Nothing when a newer build has replaced `executable`; otherwise the reason, the
// running build being the latest included. Checks run one at a time: a second one waits for the
// first, then compares again.
MaybeFailure SelfUpdateOperation(const std::filesystem::path& executable);

// The reason a check gives when the running build is already the latest: the normal outcome of
// most checks, which the callers log as information rather than as a failure.
std::string LatestBuildRunning();

// The file this process runs, as found at start (before an update renames it); empty when the
// system does not say.
std::filesystem::path RunningExecutable();

}  // namespace zk
