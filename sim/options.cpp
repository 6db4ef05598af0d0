#include "sim/options.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "sim/peer.hpp"

namespace zk::sim {
namespace {

// Default addresses; the build passes those that follow the kiosk's own built-in addresses.
const std::map<std::string, std::string>& default_addresses() {
  static const std::map<std::string, std::string> addresses{
      {"device-kiosk", "127.0.0.1:8000"},    {"device", "127.0.0.1:27028"},
      {"operator", ZK_SIM_OPERATOR_ADDRESS}, {"pekko", ZK_SIM_PEKKO_ADDRESS},
      {"monitor", "127.0.0.1:8095"},         {"update", ZK_SIM_UPDATE_ADDRESS},
      {kPassportListener, "127.0.0.1:90"},   {kControlListener, "127.0.0.1:8099"},
  };
  return addresses;
}

std::string normalised_address(const std::string& flag, const std::string& address) {
  if (address.empty()) throw std::invalid_argument(flag + ": empty address");
  if (address.find(':') == std::string::npos) return "127.0.0.1:" + address;
  return address;
}

}  // namespace

SimOptions default_options() {
  return SimOptions{.data_dir = ZK_SIM_DATA_DIR, .listen = default_addresses()};
}

CommandLine parse_command_line(int argc, const char* const argv[]) {
  CommandLine line{.options = default_options()};
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      line.help = true;
      continue;
    }
    std::string value;
    if (const auto equals = flag.find('='); equals != std::string::npos) {
      value = flag.substr(equals + 1);
      flag.resize(equals);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      throw std::invalid_argument(flag + ": missing value");
    }
    const std::string name = flag.starts_with("--") ? flag.substr(2) : "";
    if (name == "data") {
      line.options.data_dir = value;
    } else if (name == "scenario") {
      line.options.scenario_file = value;
    } else if (line.options.listen.contains(name)) {
      line.options.listen[name] = normalised_address(flag, value);
    } else {
      throw std::invalid_argument("unknown option " + flag);
    }
  }
  return line;
}

std::string usage() {
  std::string text =
      "usage: zerkiosk-sim [--data DIR] [--scenario FILE] [--<listener> ADDR]...\n"
      "  --data DIR       data files (default " ZK_SIM_DATA_DIR
      ")\n"
      "  --scenario FILE  scenarios to set at start (a JSON object or array)\n"
      "  ADDR is host:port or a port on 127.0.0.1; listeners and defaults:\n";
  for (const auto& info : kListeners)
    text += "  --" + std::string(info.name) + " " + default_addresses().at(info.name) + "  " +
            info.what + "\n";
  return text;
}

SimData load_data(const std::filesystem::path& dir) {
  static const std::array<std::pair<const char*, Json SimData::*>, 7> kFiles{{
      {"device.json", &SimData::device},
      {"operator.json", &SimData::operator_api},
      {"numbers.json", &SimData::numbers},
      {"pekko.json", &SimData::pekko},
      {"monitor.json", &SimData::monitor},
      {"update.json", &SimData::update},
      {"passport.json", &SimData::passport},
  }};
  SimData data;
  data.dir = dir;
  for (const auto& [file, member] : kFiles) {
    const auto path = dir / file;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be read");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    Json& json = data.*member;
    json = parse_object(text);
    if (!json.is_object()) throw std::runtime_error(path.string() + ": not a JSON object");
  }
  return data;
}

}  // namespace zk::sim
