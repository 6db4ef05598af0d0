// The simulator's command line and data files.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "core/record.hpp"

namespace zk::sim {

// One address the simulator listens on. The flag that moves it is "--" followed by its name.
struct ListenerInfo {
  const char* name;
  const char* peer;    // the peer that answers there; "" for the control endpoint
  const char* prefix;  // path under which the peer's routes sit
  const char* what;    // for the start-up line
};

inline constexpr const char* kControlListener = "control";
// A WebSocket, not HTTP: the passport reader's pages connect to its prefix.
inline constexpr const char* kPassportListener = "passport";

inline constexpr std::array<ListenerInfo, 8> kListeners{{
    {"device-kiosk", "device", "", "device service (kiosk mode \"kiosk\")"},
    {"device", "device", "/kiosk/v1", "device service (other kiosk modes, QR sales)"},
    {"operator", "operator", "", "operator API, number search"},
    {"pekko", "pekko", "", "wallet (Pekko) API"},
    {"monitor", "monitor", "", "monitoring back-end (menu flags)"},
    {"update", "update", "", "update server"},
    {kPassportListener, "", "/echo", "passport reader (WebSocket)"},
    {kControlListener, "", "", "simulator control"},
}};

struct SimOptions {
  std::filesystem::path data_dir;
  std::filesystem::path scenario_file{};        // empty: none
  std::map<std::string, std::string> listen{};  // listener name -> "host:port"
};

struct CommandLine {
  SimOptions options;
  bool help = false;
};

// Defaults: the data folder of the source tree and every listener's default address.
SimOptions default_options();

// "--data DIR", "--scenario FILE", "--<listener> ADDR" (each also as "--flag=value"), "--help".
// ADDR is "host:port" or a bare port (then on 127.0.0.1). Throws std::invalid_argument with a
// message for the user.
CommandLine parse_command_line(int argc, const char* const argv[]);
std::string usage();

// The data files, one parsed JSON document each.
struct SimData {
  std::filesystem::path dir;
  Json device;
  Json operator_api;
  Json numbers;
  Json pekko;
  Json monitor;
  Json update;
  Json passport;
};

// Reads every data file of dir. Throws std::runtime_error naming the file that is missing or not
// valid JSON.
SimData load_data(const std::filesystem::path& dir);

}  // namespace zk::sim
