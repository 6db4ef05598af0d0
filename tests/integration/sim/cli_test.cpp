// zerkiosk-sim as a developer runs it: listeners announced on standard output, a scenario file
// read at start, a clean stop on SIGTERM, and clear refusals.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "../../support/process.hpp"
#include "http/client.hpp"
#include "sim/options.hpp"

namespace zk::sim {
namespace {

using testing::Process;
using testing::TempDir;

const std::string kBinary = std::string(ZK_TEST_BINARY_DIR) + "/zerkiosk-sim";

// Port 0 lets the system pick a free port for every listener, so runs do not collide with each
// other or with a simulator already running. The real ports are then known only from the program's
// output, which announced_url reads.
std::vector<std::string> on_free_ports(std::vector<std::string> args) {
  args.insert(args.begin(), kBinary);
  for (const auto& spec : kListeners) {
    args.push_back(std::string("--") + spec.name);
    args.push_back("127.0.0.1:0");
  }
  return args;
}

// "zerkiosk-sim: control http://127.0.0.1:40001  ..." -> "http://127.0.0.1:40001"; the device
// service's path comes with it.
std::string announced_url(const std::string& out, const std::string& listener) {
  // The space after the name matters: without it, "device" would also match the line for
  // "device-kiosk".
  const std::string marker = "zerkiosk-sim: " + listener + " ";
  const auto at = out.find(marker);
  if (at == std::string::npos) return "";
  const auto from = at + marker.size();
  // If no space follows, find returns npos and substr simply takes the rest of the output.
  return out.substr(from, out.find(' ', from) - from);
}

TEST(Cli, AnnouncesListenersLoadsScenariosAndStopsOnSigterm) {
  TempDir dir;
  const auto scenario = dir.path() / "scenario.json";
  std::ofstream(scenario) << R"([{"peer": "device", "command": "insertCard", "code": "055"}])";
  Process sim(on_free_ports({"--scenario", scenario.string()}), {}, dir.path());
  // The data line is the signal to go on, and the listener addresses are expected in the output by
  // then. The program must therefore keep announcing its listeners before that line.
  ASSERT_TRUE(sim.waitForOutput("zerkiosk-sim: data ")) << sim.wait().err;
  const std::string out = sim.outputSoFar();
  for (const auto& spec : kListeners) EXPECT_NE(announced_url(out, spec.name), "") << spec.name;
  EXPECT_TRUE(announced_url(out, "device").ends_with("/kiosk/v1")) << out;

  const http::HttpClient client{std::chrono::seconds(10), "ZK_SIM_TEST_TIMEOUT_MS"};
  const auto scenarios =
      client.send(http::ClientRequest("GET", announced_url(out, "control") + "/control/scenario"));
  EXPECT_EQ(scenarios.body, R"([{"peer":"device","command":"insertCard","code":"055"}])");

  sim.signal(SIGTERM);
  // Status 0 requires the program to handle SIGTERM and return normally.
  EXPECT_EQ(sim.wait().status, 0);
}

TEST(Cli, RefusesBadFlagsAndBadFiles) {
  TempDir dir;
  // The option is misspelled on purpose. Like --help below, it is answered without any listener
  // flags being given.
  const auto bad_flag = testing::RunProcess({kBinary, "--operater", "1"}, {}, dir.path());
  EXPECT_EQ(bad_flag.status, 2);
  EXPECT_NE(bad_flag.err.find("unknown option --operater"), std::string::npos) << bad_flag.err;
  EXPECT_NE(bad_flag.err.find("usage: zerkiosk-sim"), std::string::npos);

  const auto help = testing::RunProcess({kBinary, "--help"}, {}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--control 127.0.0.1:8099"), std::string::npos);

  std::ofstream(dir.path() / "bad.json") << R"({"peer": "device"})";
  // Free ports are passed here as well, so an occupied port cannot be the reason for status 1; the
  // message then names the faulty file content.
  const auto bad_scenario = testing::RunProcess(
      on_free_ports({"--scenario", (dir.path() / "bad.json").string()}), {}, dir.path());
  EXPECT_EQ(bad_scenario.status, 1);
  EXPECT_NE(bad_scenario.err.find("a scenario needs \"peer\" and \"command\""), std::string::npos)
      << bad_scenario.err;

  const auto no_data =
      testing::RunProcess(on_free_ports({"--data", "/nonexistent"}), {}, dir.path());
  EXPECT_EQ(no_data.status, 1);
  EXPECT_NE(no_data.err.find("/nonexistent/device.json: cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace zk::sim
