// Scenario records: parsing with exact error texts, and the table's set, take and clear rules.
#include "sim/scenarios.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/options.hpp"

namespace zk::sim {
namespace {

// Tests scenarios in two stages: text becomes records through parse_scenarios, or an exception,
// and a ScenarioTable then stores records and hands them out by peer and command. This helper
// gives the exception's text, or an empty string when the parse succeeds, so comparing it with an
// expected message also fails when nothing was thrown. The table tests build their records
// directly and need no parser, and no test here starts a simulator. The last test runs the parser
// over the scenario files in the source tree.
std::string parse_error(const std::string& text) {
  try {
    parse_scenarios(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(Scenarios, ParsesAnObjectOrAnArray) {
  const auto one = parse_scenarios(R"({"peer": "device", "command": "insertCard", "delay_ms": 5,
      "status": 503, "answer": {"x": 1}, "code": "055", "msg": "m", "garbage": true,
      "close": true, "once": true})");
  ASSERT_EQ(one.size(), 1u);
  // The dumps are compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(encode(one[0]).dump(),
            R"({"peer":"device","command":"insertCard","delay_ms":5,"status":503,"answer":{"x":1},)"
            R"("code":"055","msg":"m","garbage":true,"close":true,"once":true})");
  // A clear needs neither peer nor command, unlike the record refused in the next test.
  EXPECT_EQ(parse_scenarios(R"([{"peer": "a", "command": "b"}, {"clear": true}])").size(), 2u);
  EXPECT_TRUE(parse_scenarios("[]").empty());
}

TEST(Scenarios, RefusesWhatWouldSilentlyDoNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"peer": "a", "command": "b", "dealy_ms": 5})", "unknown scenario key \"dealy_ms\""},
      {R"({"peer": "a"})", "a scenario needs \"peer\" and \"command\""},
      {R"({"peer": "a", "command": "b", "delay_ms": -1})", "delay_ms must not be negative"},
      {R"({"peer": "a", "command": "b", "status": 99})", "status must lie in 100..599"},
      {R"({"peer": "a", "command": "b", "status": 600})", "status must lie in 100..599"},
      {R"([1])", "a scenario must be a JSON object"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
  // A wrong type and cut-off JSON must give some error; its wording is left open.
  EXPECT_NE(parse_error(R"({"peer": "a", "command": 5})"), "");
  EXPECT_NE(parse_error("{"), "");
}

TEST(Scenarios, TakeFindsTheCommandThenThePeersWildcardAndDropsOnceScenarios) {
  ScenarioTable table;
  table.apply({.Peer = "device", .Command = "insertCard", .Status = 500});
  table.apply({.Peer = "device", .Command = "*", .Close = true});
  table.apply({.Peer = "operator", .Command = "info", .Code = "010", .Once = true});
  // Both records match insertCard; the one that names the command wins over the wildcard.
  EXPECT_EQ(table.take("device", "insertCard")->Status, 500);
  EXPECT_EQ(table.take("device", "insertCard")->Status, 500);  // stays
  // No record names insertPin, so the peer's wildcard answers.
  EXPECT_TRUE(table.take("device", "insertPin")->Close);
  EXPECT_EQ(table.take("operator", "info")->Code, "010");
  EXPECT_EQ(table.take("operator", "info"), std::nullopt);  // once: gone
  EXPECT_EQ(table.take("pekko", "payment-request"), std::nullopt);
}

TEST(Scenarios, ASetReplacesAndAClearRemovesByPeerAndCommand) {
  ScenarioTable table;
  // Lists the records as "peer/command" in the table's own order. They were added as device/a,
  // operator/a, device/b, operator/b, yet the lists expected below have device/b before
  // operator/a: sorted by peer and then command, not by time of adding.
  const auto keys = [&] {
    std::vector<std::string> out;
    for (const auto& s : table.list()) out.push_back(s.Peer + "/" + s.Command);
    return out;
  };
  for (const char* command : {"a", "b"}) {
    table.apply({.Peer = "device", .Command = command, .Status = 500});
    table.apply({.Peer = "operator", .Command = command, .Status = 500});
  }
  table.apply({.Peer = "device", .Command = "a", .Status = 404});
  EXPECT_EQ(table.take("device", "a")->Status, 404);
  // Two peers with two commands each make 4; a record that was added instead of replaced would
  // make 5.
  EXPECT_EQ(table.list().size(), 4u);
  table.apply({.Peer = "device", .Command = "a", .Clear = true});
  EXPECT_EQ(keys(), (std::vector<std::string>{"device/b", "operator/a", "operator/b"}));
  // With a peer but no command, the clear takes all of that peer's records; with neither, as
  // below, it empties the table.
  table.apply({.Peer = "operator", .Clear = true});
  EXPECT_EQ(keys(), (std::vector<std::string>{"device/b"}));
  table.apply({.Clear = true});
  EXPECT_TRUE(table.list().empty());
}

TEST(Scenarios, ShippedScenarioFilesParseAndNamePeersThatExist) {
  const auto folder = std::filesystem::path(ZK_SOURCE_DIR) / "sim/scenarios";
  int files = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(file.path());
    // A file that does not parse throws here and fails the test. Each entry of the folder is read
    // as scenarios, so a file of another kind does not belong there.
    const auto scenarios = parse_scenarios(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_FALSE(scenarios.empty()) << file.path();
    for (const auto& scenario : scenarios)
      EXPECT_TRUE(std::any_of(kListeners.begin(), kListeners.end(),
                              [&](const ListenerInfo& info) { return scenario.Peer == info.peer; }))
          << file.path() << ": " << scenario.Peer;
    ++files;
  }
  // An empty folder would pass the loop without a single check.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace zk::sim
