// The self-update against the simulator's update server on loopback: a newer build's signature and
// the build are fetched, verified against the kiosk's update key for the version offered, and the
// build is staged beside the executable for its trial; every refusal leaves the executable byte for
// byte as it was and nothing beside it.
#include "update/self_update.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../unit/settings/settings_testing.hpp"
#include "core/globals.hpp"
#include "http/client.hpp"
#include "peers/clients.hpp"
#include "settings/registry.hpp"
#include "sim/simulator.hpp"
#include "update/signature.hpp"
#include "update/staged_build.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Calls SelfUpdateOperation inside the test process and checks three things: its result, the
// requests the simulator received and the files beside the executable. No value in the result
// means that a build was staged; a text is the reason why not. SetUp writes the executable and a
// signed build for each channel, publish starts the server and sets the addresses in the
// environment, and installKey puts the public half of the fixture's key pair into the registry.
// scenario, control and served talk to the running simulator, so they need publish first. The
// executable itself must stay unchanged in every outcome.
constexpr const char* kRunning = "#!/bin/sh\necho zervo.1.0.3.80\n";
// The version in a build's text is only there to tell the files apart. What counts is the version
// in the signature: some tests sign these same bytes for zervo.1.0.4.0 or zervo.1.0.3.101.
constexpr const char* kProdBuild = "#!/bin/sh\necho zervo.1.0.3.100\n";
constexpr const char* kTestBuild = "#!/bin/sh\necho zervo.1.0.4.1\n";

// Reads in binary mode for comparison byte by byte. A file that cannot be opened gives an empty
// string, which equals none of the builds.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SelfUpdate : public ::testing::Test {
 protected:
  // The builds are signed and written here, before a server exists; publish only sets the versions
  // that the server's records name.
  void SetUp() override {
    fs::create_directories(files.path / "update/prod");
    fs::create_directories(files.path / "update/test");
    publishBuild("prod", kProdBuild, "zervo.1.0.3.100");
    publishBuild("test", kTestBuild, "zervo.1.0.4.1");
    fs::create_directories(executable.parent_path());
    testing::writeFile(executable, kRunning);
    // expectUntouched compares with this mode later, so the two have to agree.
    fs::permissions(executable, fs::perms(0755));
  }
  void TearDown() override {
    // A test may end before publish has made a simulator.
    if (sim) sim->stop();
    // The environment belongs to the whole process, so the addresses would otherwise reach the
    // tests that follow.
    for (const char* name : kAddresses) ::unsetenv(name);
  }

  // Starts the update server with these versions on its two channels and points the kiosk at it.
  void publish(const std::string& prod, const std::string& test = "zervo.1.0.3.80") {
    sim::SimData data = sim::load_data(fs::path(ZK_SOURCE_DIR) / "sim/data");
    // The records come from the committed data, but the builds are served from the temporary
    // folder that publishBuild writes to.
    data.dir = files.path;
    // A reference into data, so both versions are set in place before the simulator is made from
    // it.
    Json& records = data.update["commands"]["version"]["cases"];
    records["prod"]["version"] = prod;
    records["test"]["version"] = test;
    sim = std::make_unique<sim::Simulator>(
        data, std::map<std::string, std::string>{{"update", "127.0.0.1:0"},
                                                 {sim::kControlListener, "127.0.0.1:0"}});
    sim->start();
    // Port 0 lets the system choose a free port, so the address is asked for after the start.
    const std::string server = sim->url("update");
    ::setenv(kAddresses[0], (server + "/update/prod/version.json").c_str(), 1);
    ::setenv(kAddresses[1], (server + "/update/test/version.json").c_str(), 1);
    ::setenv(kAddresses[2], (server + "/update/test/zerkiosk").c_str(), 1);
  }

  Json control(const std::string& method, const std::string& path, const Json& body = nullptr) {
    http::ClientRequest request(method, sim->url(sim::kControlListener) + "/control" + path,
                                body.is_null() ? "" : body.dump());
    // The reply is always parsed, so a path used here must answer with JSON.
    return Json::parse(client.send(request).body);
  }

  // A build and its signature for `version`, as the release tool writes them for the server.
  void publishBuild(const std::string& channel, const std::string& bytes,
                    const std::string& version) {
    testing::writeFile(files.path / "update" / channel / "zerkiosk", bytes);
    testing::writeFile(files.path / "update" / channel / "zerkiosk.sig",
                       SignBuild(version, Sha256Of(bytes), keys.secretKey));
  }

  // The fleet's public key, as an installation writes it.
  void installKey() {
    WriteRegistry("kioskSettings", kUpdatePublicKey, KeyToBase64(keys.publicKey));
  }

  void scenario(const Json& s) { control("POST", "/scenario", s); }

  // The update server's requests, as "command channel" in the order received.
  std::vector<std::string> served() {
    std::vector<std::string> requests;
    // The channel is cut from the path: "/update/" has 8 characters, so the 4 after it in
    // "/update/prod/version.json" are "prod".
    for (const Json& entry : control("GET", "/journal?peer=update"))
      requests.push_back(entry["command"].get<std::string>() + " " +
                         entry["path"].get<std::string>().substr(8, 4));
    return requests;
  }

  void expectUntouched(const std::string& why) {
    EXPECT_EQ(readFile(executable), kRunning) << why;
    EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, fs::perms(0755)) << why;
    // symlink_status looks at the link itself. Following it, exists would report a dangling link
    // as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(NewExecutablePath(executable)))) << why;
    EXPECT_FALSE(fs::exists(TrialRecordPath(executable))) << why;
  }

  // The build waits beside the untouched executable for its trial as `version`.
  void expectStaged(const std::string& bytes, const std::string& version) {
    // Staging only puts files beside the executable; the old build stays in place.
    EXPECT_EQ(readFile(executable), kRunning);
    EXPECT_EQ(readFile(NewExecutablePath(executable)), bytes);
    EXPECT_EQ(fs::status(NewExecutablePath(executable)).permissions() & fs::perms::all,
              fs::perms(0755));
    const auto trial = ReadTrialRecord(executable);
    // This ends the helper before the empty optional is dereferenced; the calling test still goes
    // on.
    ASSERT_TRUE(trial.has_value());
    EXPECT_EQ(trial->version, version);
    EXPECT_EQ(trial->previous, "zervo.1.0.3.80");
    // The trial has not begun: this flag is what separates a build that waits from one that is
    // running on trial.
    EXPECT_FALSE(trial->started);
  }

  // Takes the staged build away, so that what the next case finds was put there by its own check.
  void unstage() { DiscardStagedBuild(executable); }

  // The order matters: publish sets these by index, as production record, test record and test
  // build.
  static constexpr const char* kAddresses[] = {
      "ZERKIOSK_UPDATE_PROD_URL", "ZERKIOSK_UPDATE_TEST_URL", "ZERKIOSK_UPDATE_TEST_BINARY_URL"};
  // One pair for each test: the secret key signs the builds and the public key goes into the
  // registry.
  UpdateKeyPair keys = NewUpdateKeyPair();
  testing::TempDir files;
  testing::TempRegistry registry;
  // Declared before executable, whose initializer uses its path.
  testing::TempDir installed;
  fs::path executable = installed.path / "opt/zerkiosk";
  std::unique_ptr<sim::Simulator> sim;
  http::HttpClient client{std::chrono::seconds(30), "ZERKIOSK_TEST_CLIENT_TIMEOUT_MS"};
};

TEST_F(SelfUpdate, ANewerBuildIsVerifiedAndStagedForItsTrial) {
  publish("zervo.1.0.3.100");
  installKey();
  EXPECT_EQ(SelfUpdateOperation(executable), std::nullopt);
  expectStaged(kProdBuild, "zervo.1.0.3.100");
  // Both records are asked for even though IsTest is not set here; the build is fetched before its
  // signature.
  EXPECT_EQ(served(), (std::vector<std::string>{"version prod", "version test", "download prod",
                                                "signature prod"}));
}

TEST_F(SelfUpdate, TheRunningBuildBeingTheLatestIsAnError) {
  // None of these is newer than the running zervo.1.0.3.80: the same version, the same with a
  // leading zero (03 counts as 3), an older one and an empty one. The test channel stays at
  // publish's default, which is the running version too.
  for (const char* prod : {"zervo.1.0.3.80", "zervo.1.0.03.80", "zervo.1.0.3.79", ""}) {
    publish(prod);
    installKey();
    EXPECT_EQ(SelfUpdateOperation(executable), "*** Suuliin [zervo.1.0.3.80] version ajillaj bn")
        << prod;
    // The check ends after comparing the versions, without a download or signature request.
    EXPECT_EQ(served(), (std::vector<std::string>{"version prod", "version test"})) << prod;
    expectUntouched(prod);
    // The next round's publish replaces the simulator, so this one is stopped first.
    sim->stop();
  }
}

TEST_F(SelfUpdate, TheTestChannelServesOnlyKiosksWhoseIsTestIsExactlyTrue) {
  struct Case {
    const char* isTest;
    const char* prod;
    const char* test;
    const char* installed;
  };
  const Case cases[] = {
      {"true", "zervo.1.0.4.0", "zervo.1.0.4.1", kTestBuild},
      {"TRUE", "zervo.1.0.4.0", "zervo.1.0.4.1", kProdBuild},
      {"", "zervo.1.0.4.0", "zervo.1.0.4.1", kProdBuild},
      {"true", "zervo.1.0.4.2", "zervo.1.0.4.1", kProdBuild},
      {"true", "zervo.1.0.3.80", "zervo.1.0.4.1", kTestBuild},
      {"true", "zervo.1.0.4.0", "", kProdBuild},
  };
  for (const Case& c : cases) {
    WriteRegistry("kioskSettings", "IsTest", c.isTest);
    // The signature must name the version on offer, so each case signs the builds anew for its own
    // versions.
    publishBuild("prod", kProdBuild, c.prod);
    if (*c.test) publishBuild("test", kTestBuild, c.test);
    publish(c.prod, c.test);
    installKey();
    const std::string label = std::string(c.isTest) + " " + c.prod + " " + c.test;
    EXPECT_EQ(SelfUpdateOperation(executable), std::nullopt) << label;
    EXPECT_EQ(readFile(NewExecutablePath(executable)), c.installed) << label;
    // The operation leaves the setting's text in glIsTest as written, without changing its case.
    EXPECT_EQ(glIsTest.get(), c.isTest);
    unstage();
    sim->stop();
  }
}

TEST_F(SelfUpdate, AnUnreadableRecord) {
  WriteRegistry("kioskSettings", "IsTest", "true");
  publish("zervo.1.0.3.100", "zervo.1.0.4.1");
  installKey();
  // The production record is requested first, so the single garbage answer falls on it and the
  // test record stays readable.
  scenario({{"peer", "update"}, {"command", "version"}, {"garbage", true}, {"once", true}});
  const MaybeFailure failure = SelfUpdateOperation(executable);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("Check Prod update fail : ")) << *failure;
  expectUntouched("production record unreadable");

  // Without the test record the production build is still taken.
  ::setenv("ZERKIOSK_UPDATE_TEST_URL", "http://127.0.0.1:9/update/test/version.json", 1);
  // The garbage answer was used up by the first check, so the production record is readable again.
  // IsTest is still "true", but the test record's address now points elsewhere.
  EXPECT_EQ(SelfUpdateOperation(executable), std::nullopt);
  expectStaged(kProdBuild, "zervo.1.0.3.100");
}

TEST_F(SelfUpdate, EveryRefusalLeavesTheExecutableUntouched) {
  struct Case {
    const char* what;
    Json scenario;                   // on the update server; null for none
    std::optional<std::string> key;  // UpdatePublicKey; nullopt: the simulator's
    // Only a part is compared, because some messages go on with an address or the network's own
    // reason.
    std::string error;               // in the check's error
  };
  // A well-formed key from another pair, so this case gets past the check for a valid key and
  // fails on the signature.
  const std::string otherKey = KeyToBase64(NewUpdateKeyPair().publicKey);
  const Case cases[] = {
      {"no key configured", nullptr, "",
       "update refused: no valid update key in kioskSettings UpdatePublicKey"},
      {"a key that is no key", nullptr, "bm90IGEga2V5",
       "update refused: no valid update key in kioskSettings UpdatePublicKey"},
      {"another key", nullptr, otherKey, "zerkiosk does not match the update key"},
      {"tampered file",
       {{"peer", "update"}, {"command", "download"}, {"garbage", true}},
       std::nullopt,
       "zerkiosk does not match the update key"},
      {"no signature",
       {{"peer", "update"}, {"command", "signature"}, {"status", 404}, {"answer", {{"e", 1}}}},
       std::nullopt,
       "zerkiosk.sig answered 404 Not Found"},
      {"signature server gone",
       {{"peer", "update"}, {"command", "signature"}, {"close", true}},
       std::nullopt,
       "update refused: no signature: "},
      {"404 HTML page",
       {{"peer", "update"}, {"command", "download"}, {"garbage", true}, {"status", 404}},
       std::nullopt,
       "update refused: the download http"},
      {"record without path",
       {{"peer", "update"}, {"command", "version"}, {"answer", {{"version", "zervo.1.0.3.100"}}}},
       std::nullopt,
       "Download Update хийхэд алдаа гарлаа "},
      {"download dropped",
       {{"peer", "update"}, {"command", "download"}, {"close", true}},
       std::nullopt,
       "Download Update хийхэд алдаа гарлаа "},
      {"a version no ordinal orders",
       {{"peer", "update"},
        {"command", "version"},
        {"answer", {{"version", "v" + std::string(300, '9')}, {"path", "x"}}}},
       std::nullopt,
       "update refused: version number of 300 digits"},
  };
  publish("zervo.1.0.3.100");
  for (const Case& c : cases) {
    // These scenarios are not marked once, so the previous case's would go on answering without
    // the reset.
    control("POST", "/reset");
    // Tests whether a key is given, not whether it is empty: the "" of the first case is written
    // to the registry as it is, while nullopt installs the matching key.
    if (c.key)
      WriteRegistry("kioskSettings", kUpdatePublicKey, *c.key);
    else
      installKey();
    if (!c.scenario.is_null()) scenario(c.scenario);
    const MaybeFailure failure = SelfUpdateOperation(executable);
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_NE(failure->find(c.error), std::string::npos) << c.what << ": " << *failure;
    // Run after each case, so a leftover is reported under the case that caused it.
    expectUntouched(c.what);
  }
}

TEST_F(SelfUpdate, ASlowDownloadEndsAtTheUpdateTimeOut) {
  publish("zervo.1.0.3.100");
  installKey();
  // The 60 s delay is far beyond the 200 ms limit set below, so the time-out decides and the test
  // stays short.
  scenario({{"peer", "update"}, {"command", "download"}, {"delay_ms", 60000}});
  const auto timeout = glUpdateClient.timeout();
  glUpdateClient.set_timeout(std::chrono::milliseconds(200));
  const MaybeFailure failure = SelfUpdateOperation(executable);
  // The client is a global shared with the other tests. Its limit is put back before the
  // assertions, because a failed ASSERT would return and leave it at 200 ms.
  glUpdateClient.set_timeout(timeout);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("Download Update хийхэд алдаа гарлаа ")) << *failure;
  EXPECT_NE(failure->find("timed out"), std::string::npos) << *failure;
  expectUntouched("slow download");
}

// The second check waits for the first and then compares again: the running version is still the
// old one until the restart, so it stages the same build once more.
TEST_F(SelfUpdate, ChecksRunOneAtATime) {
  publish("zervo.1.0.3.100");
  installKey();
  // Holding each download for 300 ms gives the second thread time to start while the first check
  // is still running.
  scenario({{"peer", "update"}, {"command", "download"}, {"delay_ms", 300}});
  // The text stands until a thread stores its result, so an operation that did not finish cannot
  // pass for a success.
  MaybeFailure first = "not run", second = "not run";
  std::thread a([&] { first = SelfUpdateOperation(executable); });
  std::thread b([&] { second = SelfUpdateOperation(executable); });
  a.join();
  b.join();
  EXPECT_EQ(first, std::nullopt);
  EXPECT_EQ(second, std::nullopt);
  expectStaged(kProdBuild, "zervo.1.0.3.100");
  const std::vector<std::string> oneCheck = {"version prod", "version test", "download prod",
                                             "signature prod"};
  std::vector<std::string> twoChecks = oneCheck;
  twoChecks.insert(twoChecks.end(), oneCheck.begin(), oneCheck.end());
  // Two whole checks in a row, not interleaved. Which thread went first does not matter, as both
  // send the same requests.
  EXPECT_EQ(served(), twoChecks);
}

// An old build, validly signed, relabelled as newer by whoever holds the update server: the
// signature names the version it was made for.
TEST_F(SelfUpdate, ADowngradeOrASignatureForAnotherVersionIsRefused) {
  struct Case {
    const char* signedFor;
    std::string error;
  };
  // The server offers zervo.1.0.3.100 throughout and the running build is zervo.1.0.3.80.
  // Signatures for .70 and .80 are refused as not newer; .99 is newer than the running build but
  // is not the version offered, so it gets the other message.
  const Case cases[] = {
      {"zervo.1.0.3.70",
       "update refused: the build is signed for zervo.1.0.3.70, which is not newer than the "
       "running zervo.1.0.3.80"},
      {"zervo.1.0.3.80",
       "update refused: the build is signed for zervo.1.0.3.80, which is not newer than the "
       "running zervo.1.0.3.80"},
      {"zervo.1.0.3.99",
       "update refused: the build is signed for zervo.1.0.3.99, not for zervo.1.0.3.100"},
  };
  publish("zervo.1.0.3.100");
  installKey();
  for (const Case& c : cases) {
    // Only the files change; the server keeps running and serves the new ones on the next request.
    publishBuild("prod", kProdBuild, c.signedFor);
    EXPECT_EQ(SelfUpdateOperation(executable), c.error) << c.signedFor;
    expectUntouched(c.signedFor);
  }
  // A signature of the kind that named no version is no build signature.
  testing::writeFile(files.path / "update/prod/zerkiosk.sig",
                     SignBuild("zervo.1.0.3.100", Sha256Of(kProdBuild), keys.secretKey)
                         .substr(0, kUpdateSignatureBytes));
  // The signature was cut to its first kUpdateSignatureBytes bytes, so the version it should carry
  // is gone.
  const MaybeFailure failure = SelfUpdateOperation(executable);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("zerkiosk.sig is no build signature"), std::string::npos) << *failure;
  expectUntouched("signature without version");
}

TEST_F(SelfUpdate, AVersionThatFailedItsTrialIsNotTriedAgainButANewerOneIs) {
  publish("zervo.1.0.3.100");
  installKey();
  // The failed version is compared by its numbers: zervo.1.0.03.100 blocks zervo.1.0.3.100 as
  // well.
  for (const char* failed : {"zervo.1.0.3.100", "zervo.1.0.03.100"}) {
    WriteRegistry("kioskSettings", kUpdateFailedVersion, failed);
    EXPECT_EQ(SelfUpdateOperation(executable),
              "update refused: zervo.1.0.3.100 did not start here before (kioskSettings "
              "UpdateFailedVersion)");
    expectUntouched(failed);
  }
  // Both refused checks stopped after the records, so a failed build is not downloaded again.
  EXPECT_EQ(served(), (std::vector<std::string>{"version prod", "version test", "version prod",
                                                "version test"}));
  sim->stop();
  publishBuild("prod", kProdBuild, "zervo.1.0.3.101");
  publish("zervo.1.0.3.101");
  // The registry still names the failed version, but zervo.1.0.3.101 is another one and is taken.
  EXPECT_EQ(SelfUpdateOperation(executable), std::nullopt);
  expectStaged(kProdBuild, "zervo.1.0.3.101");
}

TEST_F(SelfUpdate, ABuildOnTrialIsNotDisturbed) {
  publish("zervo.1.0.3.100");
  installKey();
  testing::writeFile(NewExecutablePath(executable), kTestBuild);
  // The last field marks the trial as started, and that is what refuses the check. A build that is
  // staged but not started may be staged over, as the test with two checks shows.
  ASSERT_EQ(WriteTrialRecord(executable, {"zervo.1.0.3.90", "zervo.1.0.3.80", true}), std::nullopt);
  EXPECT_EQ(SelfUpdateOperation(executable), "update refused: zervo.1.0.3.90 is on trial");
  EXPECT_EQ(readFile(NewExecutablePath(executable)), kTestBuild);
}

// The download goes to a file of its own making: a link planted under its name is removed, not
// followed, and a disk that fills up leaves no half-written build behind.
TEST_F(SelfUpdate, TheStagedFileIsMadeAfreshAndRemovedOnEveryFailure) {
  publish("zervo.1.0.3.100");
  installKey();
  const fs::path victim = files.path / "victim";
  testing::writeFile(victim, "not the kiosk's");
  // Differs from the 0755 of a staged build, so a change of mode made through the link would show
  // in the last check.
  fs::permissions(victim, fs::perms(0600));
  const auto plant = [&] { fs::create_symlink(victim, NewExecutablePath(executable)); };

  plant();
  // The garbage is served once, so the two checks that follow get the real build.
  scenario({{"peer", "update"}, {"command", "download"}, {"garbage", true}, {"once", true}});
  EXPECT_NE(SelfUpdateOperation(executable), std::nullopt);
  // This also shows that the planted link is gone, not just the refused download.
  expectUntouched("planted link, refused build");

  // By default SIGXFSZ ends the process when a write passes the file size limit. While it is
  // ignored, the write fails with an error instead, much as on a full disk.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // 8 bytes are less than the first line of the build, so writing it must fail. The hard limit is
  // kept, so that the soft one can be raised again afterwards.
  const rlimit full{8, limit.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &full);
  const MaybeFailure failure = SelfUpdateOperation(executable);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // Restored after the limit, so that no write meets the low limit with the signal's default
  // action in force. Both are back before the assertions, which may end the test.
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("Download Update хийхэд алдаа гарлаа cannot write " +
                                   NewExecutablePath(executable).string()))
      << *failure;
  expectUntouched("full disk");

  // The link is planted again for the case that succeeds: a real file has to take its place, and
  // the file it pointed to must keep its text and mode.
  plant();
  EXPECT_EQ(SelfUpdateOperation(executable), std::nullopt);
  expectStaged(kProdBuild, "zervo.1.0.3.100");
  EXPECT_EQ(readFile(victim), "not the kiosk's");
  EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all, fs::perms(0600));
}

}  // namespace
}  // namespace zk
