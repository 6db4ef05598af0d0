// The simulator: every peer on its listeners, the journal of what they received, the scenarios
// that bend their answers, and the control endpoint that drives both at run time.
//
// Control endpoint (JSON):
//   GET  /control/health              {"status": "ok", "listeners": {name: base address}}
//   GET  /control/scenario            the scenarios in force
//   POST /control/scenario            a scenario or an array of them (see scenarios.hpp)
//   GET  /control/journal             requests received; ?peer= &command= &listener= &since=
//   POST /control/reset               empties journal, scenarios, printed receipts and the
//                                     peers' memory (issued tokens stay valid)
//   POST /control/tokens/expire       every operator token issued so far stops being valid
//   GET  /control/prints              receipts printed, with their lines
//   GET  /control/prints/{seq}        the first image of receipt seq, as sent
//   GET  /control/passport            what the passport reader does (see passport_reader.hpp)
//   POST /control/passport            {"document", "after_ms", "line_breaks"}: lays that document
//                                     on the reader, also for the pages connected now
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/context.hpp"
#include "http/router.hpp"
#include "sim/backend_peers.hpp"
#include "sim/device_peer.hpp"
#include "sim/journal.hpp"
#include "sim/operator_peer.hpp"
#include "sim/options.hpp"
#include "sim/passport_reader.hpp"
#include "sim/scenarios.hpp"
#include "sim/sleeper.hpp"

namespace zk::sim {

class Simulator {
 public:
  // listen: address by listener name (kListeners); a listener left out is not opened. Throws
  // std::invalid_argument when the data's settings are wrong.
  Simulator(const SimData& data, const std::map<std::string, std::string>& listen);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Throws std::invalid_argument for a scenario naming an unknown peer.
  void apply_scenarios(const std::vector<Scenario>& scenarios);

  // Binds every listener (throws http::ListenError) and serves them on background threads.
  void start();
  // Ends waits in progress and stops serving. The simulator cannot be started again.
  void stop();

  // "http://host:port" of a listener once started; "" for one not opened.
  std::string url(const std::string& listener) const;

 private:
  struct Listener;

  std::array<Peer*, 5> peers();
  Peer* peer_named(const std::string& name);
  void serve(Peer& peer, const Listener& listener, http::Context& context);
  Reply play(const Scenario& scenario, Peer& peer, const Incoming& incoming);
  void add_control_routes(http::Router& router);

  Sleeper sleeper_;
  Journal journal_;
  ScenarioTable scenarios_;
  DevicePeer device_;
  OperatorPeer operator_;
  PekkoPeer pekko_;
  MonitorPeer monitor_;
  UpdatePeer update_;
  PassportReader passport_;
  std::string passport_address_;  // empty: the reader is not opened
  std::vector<std::unique_ptr<Listener>> listeners_;
  bool started_ = false;
};

}  // namespace zk::sim
