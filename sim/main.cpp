// zerkiosk-sim: stands in for every peer of the kiosk on one machine (see simulator.hpp).
#include <signal.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "sim/simulator.hpp"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  return {std::istreambuf_iterator<char>(in), {}};
}

int run(const zk::sim::SimOptions& options) {
  // Blocked before any thread starts, so every thread inherits the mask and sigwait gets them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  zk::sim::Simulator simulator(zk::sim::load_data(options.data_dir), options.listen);
  if (!options.scenario_file.empty())
    simulator.apply_scenarios(zk::sim::parse_scenarios(read_file(options.scenario_file)));
  simulator.start();
  for (const auto& info : zk::sim::kListeners)
    std::cout << "zerkiosk-sim: " << info.name << " " << simulator.url(info.name) << info.prefix
              << "  " << info.what << '\n';
  std::cout << "zerkiosk-sim: data " << options.data_dir.string() << std::endl;
  int signal = 0;
  sigwait(&stop_signals, &signal);
  simulator.stop();
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  zk::sim::CommandLine line;
  try {
    line = zk::sim::parse_command_line(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::cerr << "zerkiosk-sim: " << e.what() << '\n' << zk::sim::usage();
    return 2;
  }
  if (line.help) {
    std::cout << zk::sim::usage();
    return 0;
  }
  try {
    return run(line.options);
  } catch (const std::exception& e) {
    std::cerr << "zerkiosk-sim: " << e.what() << '\n';
    return 1;
  }
}
