// The whole update as a kiosk lives it, over the simulator's update server: the installed kiosk
// (a copy of the production build) is told to update by POST /fwd, stages the new build, restarts
// (in a terminal, or as systemd's Restart=on-failure would) and runs the new build on trial. A
// build that exits, crashes or never reports ready is rolled back, the previous build serves again
// and the failed version is not fetched again; a build that works stays, and the previous one goes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../support/notify_listener.hpp"
#include "../../support/process.hpp"
#include "core/globals.hpp"
#include "http/client.hpp"
#include "settings/fwd_token.hpp"
#include "settings/registry.hpp"
#include "sim/simulator.hpp"
#include "update/self_update.hpp"
#include "update/signature.hpp"
#include "update/staged_build.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kKiosk = fs::path(ZK_TEST_BINARY_DIR) / "zerkiosk";
constexpr const char* kNewVersion = "zervo.9.0.0.1";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class Rollback : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("INVOCATION_ID");  // these runs are terminal runs unless a case says otherwise
    SetRegistryFile(registry.string());
    fs::create_directories(executable.parent_path());
    fs::create_directories(files.path() / "update/prod");
    installKiosk();
    fs::permissions(executable, fs::perms(0755));
    previous = readFile(executable);
    WriteRegistry("kioskSettings", kUpdatePublicKey, KeyToBase64(keys.publicKey));
    WriteRegistry("kioskSettings", kFwdTokenSHA256, FwdTokenDigest(kToken));

    sim::SimData data = sim::load_data(fs::path(ZK_SOURCE_DIR) / "sim/data");
    data.dir = files.path();
    data.update["commands"]["version"]["cases"]["prod"]["version"] = kNewVersion;
    sim = std::make_unique<sim::Simulator>(
        data, std::map<std::string, std::string>{{"update", "127.0.0.1:0"},
                                                 {sim::kControlListener, "127.0.0.1:0"}});
    sim->start();
  }
  void TearDown() override {
    sim->stop();
    SetRegistryFile("");
  }

  // The kiosk under test as the folder's program. A sanitized build is larger than any build the
  // kiosk downloads, so its copy goes without the debug information.
  void installKiosk() {
    if (fs::file_size(kKiosk) < kMaxBuildBytes) {
      fs::copy_file(kKiosk, executable);
      return;
    }
    const std::string strip =
        "objcopy --strip-debug '" + kKiosk.string() + "' '" + executable.string() + "'";
    ASSERT_EQ(std::system(strip.c_str()), 0) << strip;
  }

  // The build the update server offers, signed by the release tool's rules.
  void publish(const std::string& build) {
    writeFile(files.path() / "update/prod/zerkiosk", build);
    writeFile(files.path() / "update/prod/zerkiosk.sig",
              SignBuild(kNewVersion, Sha256Of(build), keys.secretKey));
  }

  std::map<std::string, std::string> env() const {
    const std::string server = sim->url("update");
    const auto& p = dir.path();
    return {{"PROGRAMDATA", p / "programdata"},
            {"APPDATA", p / "appdata"},
            {"LOCALAPPDATA", p / "localappdata"},
            {"HOME", p},
            {"ZERKIOSK_REGISTRY", registry},
            {"ZERKIOSK_JOURNAL", p / "journal.db"},
            {"ZERKIOSK_LISTEN", "127.0.0.1:" + std::to_string(port)},
            {"ZERKIOSK_MONITOR_URL", "http://127.0.0.1:9"},
            {"ZERKIOSK_UPDATE_PROD_URL", server + "/update/prod/version.json"},
            {"ZERKIOSK_UPDATE_TEST_URL", server + "/update/test/version.json"},
            {"ZERKIOSK_UPDATE_TEST_BINARY_URL", server + "/update/test/zerkiosk"},
            {"ZERKIOSK_UPDATE_READY_MS", "3000"},
            {"ZERKIOSK_UPDATE_PROBATION_MS", "2000"}};
  }

  // POST /fwd with the management token; nothing while the kiosk does not answer.
  std::optional<Json> fwd(const std::string& command) const {
    try {
      http::ClientRequest request("POST", "http://127.0.0.1:" + std::to_string(port) + "/fwd",
                                  Json{{"service_name", command}}.dump());
      request.headers.add("Authorization", std::string("Bearer ") + kToken);
      const auto reply = client.send(request);
      if (reply.code == 200) return Json::parse(reply.body);
    } catch (const http::TransportError&) {
    }
    return std::nullopt;
  }

  // Waits until the kiosk answers /fwd again.
  bool serving() const {
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
      if (fwd("version")) return true;
    return false;
  }

  // The update server's requests by command, in the order received.
  std::vector<std::string> served() const {
    http::ClientRequest request("GET",
                                sim->url(sim::kControlListener) + "/control/journal?peer=update");
    std::vector<std::string> commands;
    for (const Json& entry : Json::parse(client.send(request).body))
      commands.push_back(entry["command"].get<std::string>());
    return commands;
  }

  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(executable.parent_path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  UpdateKeyPair keys = NewUpdateKeyPair();
  testing::TempDir dir;
  testing::TempDir files;
  fs::path registry = dir.path() / "registry.db";
  fs::path executable = dir.path() / "opt/zerkiosk";
  std::string previous;
  int port = freePort();
  std::unique_ptr<sim::Simulator> sim;
  http::HttpClient client{std::chrono::seconds(30), "ZERKIOSK_TEST_CLIENT_TIMEOUT_MS"};
};

TEST_F(Rollback, ABuildThatDoesNotStartIsRolledBackAndNotTriedAgain) {
  struct Case {
    const char* what;
    const char* build;
    bool systemd;  // run as the packaged unit runs it: restarted by the test when it fails
    std::string why;
  };
  const Case cases[] = {
      {"exits at once", "#!/bin/sh\nexit 3\n", false, "it exited with status 3 before ready"},
      {"crashes", "#!/bin/sh\nkill -SEGV $$\n", false,
       "it was ended by signal Segmentation fault before ready"},
      {"hangs before ready", "#!/bin/sh\nexec sleep 600\n", true,
       "it did not report ready within 3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish(c.build);
    DeleteRegistry("kioskSettings", kUpdateFailedVersion);
    const testing::NotifyListener systemd;
    auto e = env();
    if (c.systemd) {
      e["NOTIFY_SOCKET"] = systemd.address();
      e["WATCHDOG_USEC"] = "30000000";
      e["INVOCATION_ID"] = "0123456789abcdef0123456789abcdef";
    }
    auto kiosk =
        std::make_unique<testing::Process>(std::vector<std::string>{executable}, e, dir.path());
    ASSERT_TRUE(serving()) << kiosk->errorSoFar();
    if (c.systemd) {
      ASSERT_TRUE(systemd.waitFor("READY=1", 30s));
    }
    const auto update = fwd("update");
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ((*update)["status"], true) << update->dump();
    if (c.systemd) {
      // The service user cannot call systemctl: the kiosk ends in failure, systemd starts it again
      // and hears it is ready once the previous build serves again.
      const auto stopped = kiosk->wait();
      EXPECT_EQ(stopped.status, 1) << stopped.err;
      kiosk =
          std::make_unique<testing::Process>(std::vector<std::string>{executable}, e, dir.path());
      EXPECT_TRUE(systemd.waitFor("READY=1", 30s));
    } else {
      ASSERT_TRUE(kiosk->waitForError(" serves again; ")) << kiosk->errorSoFar();
    }
    ASSERT_TRUE(serving()) << kiosk->errorSoFar();

    EXPECT_EQ(readFile(executable), previous);
    EXPECT_EQ(folder(), std::vector<std::string>{"zerkiosk"});
    EXPECT_EQ(ReadRegistry("kioskSettings", kUpdateFailedVersion), kNewVersion);
    const auto again = fwd("update");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)["msg"]["error_msg"],
              std::string("update refused: ") + kNewVersion +
                  " did not start here before (kioskSettings UpdateFailedVersion)");
    EXPECT_EQ(served(), (std::vector<std::string>{"version", "version", "download", "signature",
                                                  "version", "version"}));

    kiosk->signal(SIGTERM);
    const auto ended = kiosk->wait();
    EXPECT_EQ(ended.status, 0);
    const std::string lines[] = {
        std::string("I: update: ") + kNewVersion +
            " is staged and runs on trial from the next start",
        std::string("I: update: ") + kNewVersion + " starts on trial",
        std::string("E: update: ") + kNewVersion + " rolled back: " + c.why,
        "E: update: " + std::string(glVersion) + " serves again; " + kNewVersion +
            " is not installed again (kioskSettings UpdateFailedVersion)"};
    if (!c.systemd) {  // under systemd the lines go to the journal
      for (const std::string& line : lines)
        EXPECT_NE(ended.err.find(line + "\n"), std::string::npos) << line << "\n" << ended.err;
    }
    http::ClientRequest reset("POST", sim->url(sim::kControlListener) + "/control/reset");
    client.send(reset);
  }
}

TEST_F(Rollback, ABuildThatWorksStaysAndThePreviousOneIsRemoved) {
  // The production build itself, told apart by bytes after its end that nothing reads.
  const std::string build = previous + "\nzervo.9.0.0.1\n";
  publish(build);
  testing::Process kiosk({executable}, env(), dir.path());
  ASSERT_TRUE(serving()) << kiosk.errorSoFar();
  const auto update = fwd("update");
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ((*update)["status"], true) << update->dump();
  ASSERT_TRUE(kiosk.waitForError(" and is installed; ")) << kiosk.errorSoFar();
  EXPECT_EQ(readFile(executable), build);
  EXPECT_EQ(folder(), std::vector<std::string>{"zerkiosk"});
  EXPECT_EQ(ReadRegistry("kioskSettings", kUpdateFailedVersion), "");
  ASSERT_TRUE(serving()) << kiosk.errorSoFar();
  kiosk.signal(SIGINT);
  const auto ended = kiosk.wait();
  EXPECT_EQ(ended.status, 0) << ended.err;
  for (const std::string& line :
       {std::string("I: update: ") + kNewVersion + " is ready; it is kept after 2 s more",
        std::string("I: update: ") + kNewVersion + " ran 2 s and is installed; " +
            std::string(glVersion) + " is removed"})
    EXPECT_NE(ended.err.find(line + "\n"), std::string::npos) << line << "\n" << ended.err;
}

}  // namespace
}  // namespace zk
