#include "update/self_update.hpp"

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
#include "update/executable_swap.hpp"
#include "update/signature.hpp"
#include "update/version_ordinal.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings = "kioskSettings";

// Where the check downloads from and which version it is after.
struct Target {
  std::string ordinal;
  std::string address;
};

// A GET on the update client; the failure's text (address unusable, transport, body too long).
MaybeFailure fetch(const std::string& url, std::size_t limit, http::ClientResponse& reply) {
  static const peers::ExchangeProfile kDownload = {.client = glUpdateClient,
                                                   .peer = metrics::Peer::Update};
  try {
    http::ClientRequest request("GET", url);
    request.body_limit = limit;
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
  Target target{VersionOrdinal(prod.Version), prod.BinaryPath};
  if (isTest == "true" && !test.Version.empty() && target.ordinal < VersionOrdinal(test.Version)) {
    LOGInfo("before change prodAppVers.BinaryPath %s", prod.BinaryPath.c_str());
    target.address = peers::update_test_binary_url();
    target.ordinal = VersionOrdinal(test.Version);
    LOGInfo("---prodVersion %s", target.ordinal.c_str());
  }
  return target;
}

// The build's signature, published beside it, must be the update key's: the update server and
// the line to it are not trusted with what the kiosk runs.
MaybeFailure checkSignature(const std::string& address, const std::string& build) {
  const auto key = KeyFromBase64(ReadRegistry(kSettings, kUpdatePublicKey), kUpdatePublicKeyBytes);
  if (!key)
    return std::string("update refused: no valid update key in kioskSettings ") + kUpdatePublicKey;
  const std::string signatureUrl = address + ".sig";
  http::ClientResponse signature;
  if (auto failure = fetch(signatureUrl, kMaxSignatureFileBytes, signature))
    return "update refused: no signature: " + *failure;
  if (signature.code != 200)
    return "update refused: the signature " + http::redacted_url(signatureUrl) + " answered " +
           signature.status;
  if (!VerifyUpdate(build, signature.body, *key))
    return "update refused: the signature of " + http::redacted_url(address) +
           " does not match the update key";
  return std::nullopt;
}

MaybeFailure downloadAndReplace(const fs::path& executable, const std::string& address) {
  http::ClientResponse build;
  if (auto failure = fetch(address, kMaxBuildBytes, build)) {
    LOGError("Download Update хийхэд алдаа гарлаа %s", failure->c_str());
    return "Download Update хийхэд алдаа гарлаа " + *failure;
  }
  if (build.code != 200)
    return "update refused: the download " + http::redacted_url(address) + " answered " +
           build.status;
  if (auto failure = checkSignature(address, build.body)) return failure;
  if (auto failure = ReplaceExecutable(executable, build.body)) {
    LOGError("*** update.Apply Update хийхэд алдаа гарлаа %s", failure->c_str());
    return failure;
  }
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
  return downloadAndReplace(executable, target.address);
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
