/*
 * Gives each test a private registry file in a new temporary directory and points the process-wide
 * logger, log output and sale-pause hook at the running fixture. Lines from both log routes meet
 * in capture(), which shares one mutex with the recorded pauses and the readers, so a test can
 * look while other threads still log. TearDown has to undo SetUp, because the installed callbacks
 * hold a pointer to a fixture that is about to be destroyed.
 */
#include "peer_fixture.hpp"

#include <cstdlib>

#include "http/client.hpp"
#include "log/log.hpp"
#include "peers/backend_client.hpp"
#include "peers/clients.hpp"
#include "settings/registry.hpp"
#include "support/startup.hpp"

namespace zk::fake {
namespace {

// Long enough for any healthy exchange with a local fake, short enough that a broken test fails
// instead of hanging for the production time-outs.
constexpr std::chrono::seconds kTestTimeout{10};

}  // namespace

void PeerTest::SetUp() {
  // mkdtemp replaces the six X characters in place, so dir_ can only be taken from the string
  // after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "zk-peers-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  SetRegistryFile((dir_ / "registry.db").string());

  test::UseKioskMode("kiosk");
  glCurrent.set({});
  glMenuData.set({});
  glQuotes.set({});
  test::ChangeStartup([&](StartupSettings& s) { s.KioskID = ""; });
  test::ChangeStartup([&](StartupSettings& s) { s.MonitorIP = ""; });
  test::ChangeStartup([&](StartupSettings& s) { s.APIToken = ""; });
  set_timeouts(kTestTimeout);

  SetStdLogOutput([this](std::string_view line) { capture(std::string(line)); });
  glLog.store(&logger_);
  peers::set_sale_pause([this](std::chrono::milliseconds pause) {
    const std::lock_guard lock(mu_);
    pauses_.push_back(pause);
  });
}

void PeerTest::TearDown() {
  // Hooks are detached first, and the registry path is cleared before its directory is deleted.
  peers::set_sale_pause({});
  glLog.store(nullptr);
  SetStdLogOutput({});
  for (const auto& name : env_names_) ::unsetenv(name.c_str());
  SetRegistryFile("");
  std::filesystem::remove_all(dir_);
}

void PeerTest::set_env(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
  // Remembered so that TearDown can unset it; an earlier value is not put back.
  env_names_.emplace_back(name);
}

void PeerTest::set_setting(const std::string& name, const std::string& value) {
  ASSERT_FALSE(WriteRegistry("kioskSettings", name, value).has_value());
}

std::string PeerTest::setting(const std::string& name) const {
  return ReadRegistry("kioskSettings", name);
}

void PeerTest::set_timeouts(std::chrono::milliseconds timeout) {
  glHlvClient.set_timeout(timeout);
  glBckClient.set_timeout(timeout);
  glbBckClient.set_timeout(timeout);
}

std::vector<std::string> PeerTest::log_lines() const {
  const std::lock_guard lock(mu_);
  return lines_;
}

bool PeerTest::logged(std::string_view fragment) const {
  const std::lock_guard lock(mu_);
  for (const auto& line : lines_)
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

std::vector<std::chrono::milliseconds> PeerTest::pauses() const {
  const std::lock_guard lock(mu_);
  return pauses_;
}

void PeerTest::capture(std::string line) {
  const std::lock_guard lock(mu_);
  lines_.push_back(std::move(line));
}

}  // namespace zk::fake
