// The kiosk's self-update: compare the running version with the update server's records, fetch the
// newer build's signature and the build, check that the update key signed this build for this
// version, and stage it beside the running executable. The restart that follows, and the trial run
// that keeps or discards the staged build, belong to the service host.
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
// The setting (section kioskSettings) holding the version of the last build that was rolled back
// because it did not start; a check does not install that version again.
inline constexpr const char* kUpdateFailedVersion = "UpdateFailedVersion";

// Larger answers are refused while they arrive (the build goes to disk as it comes): a kiosk build
// is a few tens of megabytes.
inline constexpr std::size_t kMaxBuildBytes = 256 * 1024 * 1024;
// A signature file holds the 64 signature bytes and the version; a few more are read so that a
// longer file is refused as such rather than cut.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

// What the callers of a check need: the check itself, and the restart after a successful one.
struct SelfUpdater {
  std::function<MaybeFailure()> check;
  std::function<void()> restart;
};

// One check. Nothing when a newer build is staged beside `executable` for a trial at the next
// start; otherwise the reason, the running build being the latest included. Checks run one at a
// time: a second one waits for the first, then compares again.
MaybeFailure SelfUpdateOperation(const std::filesystem::path& executable);

// The reason a check gives when the running build is already the latest: the normal outcome of
// most checks, which the callers log as information rather than as a failure.
std::string LatestBuildRunning();

// The file this process runs, as found at start (before an update renames it); empty when the
// system does not say.
std::filesystem::path RunningExecutable();

}  // namespace zk
