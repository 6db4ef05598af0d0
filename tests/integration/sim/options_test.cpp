// The simulator's command line and data loading.
#include "sim/options.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../../support/process.hpp"

namespace zk::sim {
namespace {

// Puts a program name in front, as in a real argv, so tests list only the flags. The pointers are
// borrowed and need to last only for the call.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "zerkiosk-sim");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

// Returns the message of the refusal, or an empty string if the arguments were accepted. Only
// std::invalid_argument is caught; another exception type would fail the test.
std::string parse_error(std::vector<const char*> args) {
  try {
    parse(std::move(args));
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(Options, DefaultsFollowTheKiosksOwnAddresses) {
  const SimOptions options = parse({}).options;
  EXPECT_EQ(options.data_dir, std::filesystem::path(ZK_SOURCE_DIR) / "sim/data");
  EXPECT_TRUE(options.scenario_file.empty());
  const std::map<std::string, std::string> expected{
      {"device-kiosk", "127.0.0.1:8000"}, {"device", "127.0.0.1:27028"},
      {"operator", "127.0.0.1:8091"},     {"pekko", "127.0.0.1:8092"},
      {"monitor", "127.0.0.1:8095"},      {"update", "127.0.0.1:8093"},
      {"passport", "127.0.0.1:90"},       {"control", "127.0.0.1:8099"}};
  EXPECT_EQ(options.listen, expected);
  // Catches a listener that is added to kListeners but gets no default address.
  EXPECT_EQ(options.listen.size(), kListeners.size());
}

// A flag may have its value after a space or after "=". An address with a host is kept as given,
// IPv6 brackets included, while a bare port gets 127.0.0.1. Listeners not named keep their
// defaults, as pekko shows.
TEST(Options, FlagsMoveListenersAndFiles) {
  const CommandLine line =
      parse({"--data", "/d", "--scenario=/s.json", "--operator", "0.0.0.0:9091", "--control=18099",
             "--device-kiosk", "[::1]:8001"});
  EXPECT_FALSE(line.help);
  EXPECT_EQ(line.options.data_dir, "/d");
  EXPECT_EQ(line.options.scenario_file, "/s.json");
  EXPECT_EQ(line.options.listen.at("operator"), "0.0.0.0:9091");
  EXPECT_EQ(line.options.listen.at("control"), "127.0.0.1:18099");  // a bare port
  EXPECT_EQ(line.options.listen.at("device-kiosk"), "[::1]:8001");
  EXPECT_EQ(line.options.listen.at("pekko"), "127.0.0.1:8092");
  EXPECT_TRUE(parse({"--help"}).help);
}

// A name without its dashes is refused like a misspelt flag. "--pekko" with nothing after it and
// "--pekko=" get different messages, the first lacking a value and the second having an empty one.
TEST(Options, RefusesUnknownFlagsAndMissingValues) {
  EXPECT_EQ(parse_error({"--oprator", "1"}), "unknown option --oprator");
  EXPECT_EQ(parse_error({"operator", "1"}), "unknown option operator");
  EXPECT_EQ(parse_error({"--pekko"}), "--pekko: missing value");
  EXPECT_EQ(parse_error({"--pekko="}), "--pekko: empty address");
  EXPECT_NE(usage().find("--device-kiosk 127.0.0.1:8000"), std::string::npos);
}

TEST(Options, LoadsEveryDataFileAndNamesTheOneThatIsWrong) {
  const SimData data = load_data(std::filesystem::path(ZK_SOURCE_DIR) / "sim/data");
  for (const Json* file :
       {&data.device, &data.operator_api, &data.numbers, &data.pekko, &data.monitor, &data.update})
    EXPECT_TRUE(file->is_object());

  testing::TempDir dir;
  // Works on a copy, since the files are damaged below and the committed ones must stay intact.
  // The copy is loaded once unchanged first, so that later errors can come only from the damage.
  std::filesystem::copy(std::filesystem::path(ZK_SOURCE_DIR) / "sim/data", dir.path(),
                        std::filesystem::copy_options::recursive);
  const auto load_error = [&] {
    try {
      load_data(dir.path());
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(load_error(), "");
  // The stream is a temporary, so it is closed and its text written before the next line loads the
  // file. Valid JSON that is an array and text that does not parse give the same message.
  std::ofstream(dir.path() / "pekko.json") << "[1, 2]";
  EXPECT_EQ(load_error(), (dir.path() / "pekko.json").string() + ": not a JSON object");
  std::ofstream(dir.path() / "pekko.json") << "{";
  EXPECT_EQ(load_error(), (dir.path() / "pekko.json").string() + ": not a JSON object");
  // pekko.json is still broken at this point, yet the error names device.json, so the expectation
  // relies on device.json being read first.
  std::filesystem::remove(dir.path() / "device.json");
  EXPECT_EQ(load_error(), (dir.path() / "device.json").string() + ": cannot be read");
}

}  // namespace
}  // namespace zk::sim
