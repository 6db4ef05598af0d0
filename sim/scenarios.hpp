// Scenarios: per peer and command, how the next answers deviate from the data (slow, failing,
// another status, another code, garbage, a dropped connection). Set from a scenario file at start
// and through the control endpoint at run time.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.hpp"

namespace zk::sim {

// The command "*" stands for every command of the peer that has no scenario of its own.
inline constexpr const char* kAnyCommand = "*";

struct Scenario {
  std::string Peer{};
  std::string Command{};
  int DelayMs = 0;       // wait before answering (or before dropping the connection)
  int Status = 0;        // HTTP status of the answer; 0 keeps the usual one
  Json Answer{};         // this JSON instead of the data's answer
  std::string Code{};    // the peer's result code put into the answer ("code", "response_code"...)
  std::string Msg{};     // with Code: the message put beside it
  bool Garbage = false;  // a body that is not JSON
  bool Close = false;    // close the connection without answering
  bool Once = false;     // applies to the next matching request only
  bool Clear = false;    // removes instead of sets (see ScenarioTable::apply)
};
ZK_RECORD(Scenario, ZK_FIELD(Peer, "peer"), ZK_FIELD(Command, "command"),
          ZK_OMITEMPTY(DelayMs, "delay_ms"), ZK_OMITEMPTY(Status, "status"),
          ZK_OMITEMPTY(Answer, "answer"), ZK_OMITEMPTY(Code, "code"), ZK_OMITEMPTY(Msg, "msg"),
          ZK_OMITEMPTY(Garbage, "garbage"), ZK_OMITEMPTY(Close, "close"),
          ZK_OMITEMPTY(Once, "once"), ZK_OMITEMPTY(Clear, "clear"));

// A scenario object or an array of them. Unknown keys, a negative delay, a status outside
// 100..599 or a set without peer and command are refused with a std::invalid_argument naming the
// problem; malformed JSON with zk::DecodeError.
std::vector<Scenario> parse_scenarios(std::string_view text);

class ScenarioTable {
 public:
  // Sets the scenario for its peer and command (replacing the one there), or with `clear`
  // removes it: with an empty command every scenario of the peer, with an empty peer all.
  void apply(const Scenario& scenario);
  // The scenario for this request, if any: the command's own, else the peer's "*". A "once"
  // scenario is removed as it is taken.
  std::optional<Scenario> take(const std::string& peer, const std::string& command);
  std::vector<Scenario> list() const;
  void clear();

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, Scenario> scenarios_;
};

}  // namespace zk::sim
