// The kiosk's device service: card reader with PIN pad, receipt printer, SIM dispenser and QR
// payments. One POST per command ({"service_name", "service_params"}); the answer comes from the
// data file's "commands" table, with the few things real hardware remembers kept here.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/peer.hpp"
#include "sim/prints.hpp"
#include "sim/sleeper.hpp"

namespace zk::sim {

struct DeviceSettings {
  std::chrono::milliseconds pin_digit{500};  // the customer types one digit per step
  int pin_length = 4;
  std::vector<std::string> sims;  // serial numbers in the dispenser, next one first
};

// What the hardware remembers between commands. Times come from the caller, so the PIN pad can be
// examined at any moment.
class DeviceState {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit DeviceState(DeviceSettings settings) : settings_(std::move(settings)) {}

  const DeviceSettings& settings() const { return settings_; }

  void insert_card();
  // The sale is over or the operation cancelled: a card in the reader must now be taken out.
  void release_card();
  // True once after a card was released: the customer takes it.
  bool take_remove_card();

  // Starts a PIN entry; returns its number, to tell later whether it was cancelled meanwhile.
  int start_pin(TimePoint now);
  bool pin_still_running(int entry) const;
  // Digits typed so far: one per step since the entry began, up to the PIN length.
  int pin_digits(TimePoint now) const;
  // Ends card and PIN operations.
  void cancel();

  // The SIM at the dispensing position; nothing when the dispenser is empty.
  std::optional<std::string> sim_at_gate() const;
  // The SIM at the gate leaves (to the customer or the bin); its serial, or nothing when empty.
  std::optional<std::string> move_sim();

  void reset();

 private:
  const DeviceSettings settings_;
  mutable std::mutex mutex_;
  bool card_in_ = false;
  bool card_to_remove_ = false;
  std::optional<TimePoint> pin_started_;
  int pin_entry_ = 0;
  std::size_t next_sim_ = 0;
};

class DevicePeer : public Peer {
 public:
  // data: the parsed device data file. Throws std::invalid_argument when its settings are wrong.
  DevicePeer(const Json& data, Sleeper& sleeper);

  std::string name() const override { return "device"; }
  std::vector<RouteSpec> routes() const override;
  std::string command(const http::Request& request) const override;
  Reply answer(const Incoming& incoming) override;
  void force_code(Json& answer, const std::string& code, const std::string& msg) const override;
  void reset() override;

  const PrintStore& prints() const { return prints_; }

 private:
  // A command's effect on the hardware: fills variables for the answer and names the answer
  // variant ("" for the command's usual answer).
  using Effect = std::string (DevicePeer::*)(const Json& params, Json& vars);
  static const std::map<std::string, Effect>& effects();

  std::string cancel(const Json& params, Json& vars);
  std::string insert_card(const Json& params, Json& vars);
  std::string remove_card_buffer(const Json& params, Json& vars);
  std::string insert_pin(const Json& params, Json& vars);
  std::string pin_buffer(const Json& params, Json& vars);
  std::string sim_number(const Json& params, Json& vars);
  std::string sim_out(const Json& params, Json& vars);
  std::string print(const Json& params, Json& vars);
  std::string sale(const Json& params, Json& vars);

  const AnswerBook book_;
  Sleeper& sleeper_;
  DeviceState state_;
  PrintStore prints_;
};

}  // namespace zk::sim
