#include "update/self_update.hpp"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/globals.hpp"
#include "core/version_record.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "peers/backend_client.hpp"
#include "peers/clients.hpp"
#include "peers/exchange.hpp"
#include "settings/registry.hpp"
#include "update/signature.hpp"
#include "update/staged_build.hpp"
#include "update/version_ordinal.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings = "kioskSettings";

// Where the check downloads from and which version it is after.
struct Target {
  std::string version;
  std::string ordinal;
  std::string address;
};

// A GET on the update client; the failure's text (address unusable, transport, body too long).
// With a sink the body goes there as it arrives instead of into the reply.
MaybeFailure fetch(const std::string& url, std::size_t limit, http::ClientResponse& reply,
                   std::function<bool(std::string_view)> sink = {}) {
  static const peers::ExchangeProfile kDownload = {.client = glUpdateClient,
                                                   .peer = metrics::Peer::Update};
  try {
    http::ClientRequest request("GET", url);
    request.body_limit = limit;
    request.body_sink = std::move(sink);
    if (auto failure = peers::Send(kDownload, url, request, reply)) return failure->Error;
    return std::nullopt;
  } catch (const http::RequestError& e) {
    return e.what();
  }
}

// The production build, or the test build when the kiosk is on the test channel and the test
// build is newer.
Target chooseTarget(const ZerovaKioskAppVersion& prod, const ZerovaKioskAppVersion& test,
                    const std::string& isTest) {
  Target target{prod.Version, VersionOrdinal(prod.Version), prod.BinaryPath};
  if (isTest == "true" && !test.Version.empty() && target.ordinal < VersionOrdinal(test.Version)) {
    LOGInfo("before change prodAppVers.BinaryPath %s", prod.BinaryPath.c_str());
    target = {test.Version, VersionOrdinal(test.Version), peers::update_test_binary_url()};
    LOGInfo("---prodVersion %s", target.ordinal.c_str());
  }
  return target;
}

// A build that did not start here is not tried again; a trial under way is not disturbed.
MaybeFailure refuseKnownTrouble(const fs::path& executable, const Target& target) {
  const std::string failed = ReadRegistry(kSettings, kUpdateFailedVersion);
  if (!failed.empty() && VersionOrdinal(failed) == target.ordinal)
    return "update refused: " + target.version + " did not start here before (kioskSettings " +
           kUpdateFailedVersion + ")";
  if (const auto trial = ReadTrialRecord(executable); trial && trial->started)
    return "update refused: " + trial->version + " is on trial";
  return std::nullopt;
}

// The signature, published beside the build, names the version it was made for: it must be newer
// than the running one, and the version the record offers.
MaybeFailure fetchSignature(const Target& target, BuildSignature& signature) {
  const std::string signatureUrl = target.address + ".sig";
  http::ClientResponse reply;
  if (auto failure = fetch(signatureUrl, kMaxSignatureFileBytes, reply))
    return "update refused: no signature: " + *failure;
  if (reply.code != 200)
    return "update refused: the signature " + http::redacted_url(signatureUrl) + " answered " +
           reply.status;
  const auto read = ReadBuildSignature(reply.body);
  if (!read)
    return "update refused: " + http::redacted_url(signatureUrl) + " is no build signature";
  signature = *read;
  if (!(VersionOrdinal(glVersion) < VersionOrdinal(signature.version)))
    return "update refused: the build is signed for " + signature.version +
           ", which is not newer than the running " + std::string(glVersion);
  if (VersionOrdinal(signature.version) != target.ordinal)
    return "update refused: the build is signed for " + signature.version + ", not for " +
           target.version;
  return std::nullopt;
}

// The build goes to disk as it arrives; its digest is taken on the way.
MaybeFailure downloadStaged(const std::string& address, StagedBuildWriter& staged,
                            std::string& digest) {
  http::ClientResponse build;
  MaybeFailure failure = staged.failure();
  if (!failure)
    failure = fetch(address, kMaxBuildBytes, build,
                    [&staged](std::string_view piece) { return staged.write(piece); });
  if (staged.failure()) failure = staged.failure();  // the disk's reason, not the transfer's
  if (failure) {
    LOGError("Download Update хийхэд алдаа гарлаа %s", failure->c_str());
    return "Download Update хийхэд алдаа гарлаа " + *failure;
  }
  if (build.code != 200)
    return "update refused: the download " + http::redacted_url(address) + " answered " +
           build.status;
  const auto finished = staged.finish();
  if (!finished) return staged.failure();
  digest = *finished;
  return std::nullopt;
}

MaybeFailure downloadAndStage(const fs::path& executable, const Target& target) {
  StagedBuildWriter staged(executable);
  std::string digest;
  if (auto failure = downloadStaged(target.address, staged, digest)) return failure;
  const auto key = KeyFromBase64(ReadRegistry(kSettings, kUpdatePublicKey), kUpdatePublicKeyBytes);
  if (!key)
    return std::string("update refused: no valid update key in kioskSettings ") + kUpdatePublicKey;
  BuildSignature signature;
  if (auto failure = fetchSignature(target, signature)) return failure;
  if (!VerifyBuild(signature, digest, *key))
    return "update refused: the signature of " + http::redacted_url(target.address) +
           " does not match the update key";
  if (auto failure = WriteTrialRecord(executable, {signature.version, std::string(glVersion)})) {
    LOGError("*** update.Apply Update хийхэд алдаа гарлаа %s", failure->c_str());
    return failure;
  }
  staged.keep();
  LOGInfo("update: %s is staged and runs on trial from the next start", signature.version.c_str());
  return std::nullopt;
}

MaybeFailure check(const fs::path& executable) {
  LOGInfo("*** SelfUpdateOperation");
  ZerovaKioskAppVersion prod;
  if (auto failure = GetBackend(peers::update_prod_url(), {}, prod))
    return "Check Prod update fail : " + *failure;
  ZerovaKioskAppVersion test;
  if (auto failure = GetBackend(peers::update_test_url(), {}, test)) {
    LOGError("Check Test update fail : %s", failure->c_str());
    test = {};
  }
  const std::string isTest = ReadRegistry(kSettings, "IsTest");
  glIsTest.set(isTest);
  LOGInfo("glIsTest %s", isTest.c_str());
  LOGInfo("Type of %s", "string");

  const std::string mine = VersionOrdinal(glVersion);
  const Target target = chooseTarget(prod, test, isTest);
  if (!(mine < target.ordinal)) {
    LOGInfo("myVersion >= prodVersion suuliin version [%s] ajillaj bn",
            std::string(glVersion).c_str());
    return LatestBuildRunning();
  }
  if (auto failure = refuseKnownTrouble(executable, target)) return failure;
  return downloadAndStage(executable, target);
}

}  // namespace

std::string LatestBuildRunning() {
  return "*** Suuliin [" + std::string(glVersion) + "] version ajillaj bn";
}

MaybeFailure SelfUpdateOperation(const fs::path& executable) {
  static std::mutex oneAtATime;
  const std::lock_guard lock(oneAtATime);
  try {
    return check(executable);
  } catch (const std::invalid_argument& e) {  // a published version no ordinal can order
    return std::string("update refused: ") + e.what();
  }
}

fs::path RunningExecutable() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

}  // namespace zk
