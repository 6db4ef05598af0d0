/*
 * Reads scenarios strictly from JSON and keeps at most one for each pair of peer and command.
 * Parsing checks every value, so the table stores what it is given without looking at it again.
 * The table's methods share one mutex and hand out copies.
 */
#include "sim/scenarios.hpp"

#include <iterator>
#include <stdexcept>

namespace zk::sim {
namespace {

void check_keys(const Json& object) {
  if (!object.is_object()) throw std::invalid_argument("a scenario must be a JSON object");
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    // The names come from the ZK_RECORD list, so a field added there is accepted here too.
    for_each_field<Scenario>([&](const auto& field) { known = known || key == field.key; });
    if (!known) throw std::invalid_argument("unknown scenario key \"" + key + "\"");
  }
}

Scenario checked(const Json& object) {
  check_keys(object);
  Scenario scenario;
  decode_json(object, scenario);
  if (scenario.DelayMs < 0) throw std::invalid_argument("delay_ms must not be negative");
  if (scenario.Status != 0 && (scenario.Status < 100 || scenario.Status > 599))
    throw std::invalid_argument("status must lie in 100..599");
  // A clear may leave either one empty, since an empty name matches everything in apply().
  if (!scenario.Clear && (scenario.Peer.empty() || scenario.Command.empty()))
    throw std::invalid_argument("a scenario needs \"peer\" and \"command\"");
  return scenario;
}

}  // namespace

std::vector<Scenario> parse_scenarios(std::string_view text) {
  const Json json = parse_first_value(text);
  std::vector<Scenario> out;
  if (!json.is_array()) return {checked(json)};
  for (const auto& item : json) out.push_back(checked(item));
  return out;
}

void ScenarioTable::apply(const Scenario& scenario) {
  std::lock_guard lock(mutex_);
  if (!scenario.Clear) {
    scenarios_.insert_or_assign({scenario.Peer, scenario.Command}, scenario);
    return;
  }
  // With an empty peer and the command "login", that command is cleared for all peers. The command
  // "*" is not a wildcard here: it removes only the "*" entries.
  std::erase_if(scenarios_, [&](const auto& item) {
    const auto& [peer, command] = item.first;
    return (scenario.Peer.empty() || peer == scenario.Peer) &&
           (scenario.Command.empty() || command == scenario.Command);
  });
}

std::optional<Scenario> ScenarioTable::take(const std::string& peer, const std::string& command) {
  // Found and erased under one lock, so two simultaneous requests cannot both get a "once"
  // scenario.
  std::lock_guard lock(mutex_);
  auto it = scenarios_.find({peer, command});
  if (it == scenarios_.end()) it = scenarios_.find({peer, kAnyCommand});
  if (it == scenarios_.end()) return std::nullopt;
  // Copied first, because the erase below destroys the entry.
  Scenario scenario = it->second;
  if (scenario.Once) scenarios_.erase(it);
  return scenario;
}

std::vector<Scenario> ScenarioTable::list() const {
  std::lock_guard lock(mutex_);
  std::vector<Scenario> out;
  for (const auto& [key, scenario] : scenarios_) out.push_back(scenario);
  return out;
}

void ScenarioTable::clear() {
  std::lock_guard lock(mutex_);
  scenarios_.clear();
}

}  // namespace zk::sim
