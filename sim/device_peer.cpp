/*
 * Simulates the device service by combining a data-driven answer book with a small model of the
 * hardware. DevicePeer::answer() merges the request's parameters into the variables, runs the
 * command's effect if it has one, and uses the variant the effect returns to pick the book entry.
 * DeviceState guards the card, PIN and SIM state with one mutex. A PIN entry blocks in the
 * sleeper, so whatever ends it must change the state first and wake the sleeper afterwards.
 */
#include "sim/device_peer.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "sim/answers.hpp"

namespace zk::sim {
namespace {

DeviceSettings settings_from(const Json& data) {
  DeviceSettings settings;
  settings.pin_digit = std::chrono::milliseconds(data.value("pin_digit_ms", 500));
  settings.pin_length = data.value("pin_length", 4);
  settings.sims = data.value("sims", std::vector<std::string>{});
  // A step of 0 ms is allowed and means the whole PIN is typed at once.
  if (settings.pin_digit.count() < 0 || settings.pin_length < 1)
    throw std::invalid_argument("device: pin_digit_ms must be >= 0 and pin_length >= 1");
  return settings;
}

}  // namespace

void DeviceState::insert_card() {
  std::lock_guard lock(mutex_);
  card_in_ = true;
  // A new card drops a removal not yet reported for the one before.
  card_to_remove_ = false;
}

void DeviceState::release_card() {
  std::lock_guard lock(mutex_);
  // This must read card_in_ before it is cleared. The "or" keeps a pending removal through a
  // second release, for example a sale followed by a cancel; with no card involved both flags stay
  // false.
  card_to_remove_ = card_to_remove_ || card_in_;
  card_in_ = false;
}

bool DeviceState::take_remove_card() {
  std::lock_guard lock(mutex_);
  // Reading and clearing under one lock lets a single caller see each removal.
  return std::exchange(card_to_remove_, false);
}

int DeviceState::start_pin(TimePoint now) {
  std::lock_guard lock(mutex_);
  pin_started_ = now;
  // Raising the number also ends an older entry, since pin_still_running() compares it.
  return ++pin_entry_;
}

bool DeviceState::pin_still_running(int entry) const {
  std::lock_guard lock(mutex_);
  // Both tests are needed: cancel() clears the start time but keeps the number, while a newer
  // entry sets a new start time and changes the number.
  return pin_started_ && pin_entry_ == entry;
}

int DeviceState::pin_digits(TimePoint now) const {
  std::lock_guard lock(mutex_);
  if (!pin_started_ || now < *pin_started_) return 0;
  // A zero step would divide by zero below.
  if (settings_.pin_digit.count() == 0) return settings_.pin_length;
  // Whole steps only: with 500 ms and 4 digits, 1200 ms gives 2, and 5 s gives 10, capped to 4.
  // The start time is not cleared when an entry completes, so the full length is reported until a
  // cancel, a reset or a new entry.
  const auto steps = (now - *pin_started_) / settings_.pin_digit;
  return static_cast<int>(std::min<decltype(steps)>(steps, settings_.pin_length));
}

void DeviceState::cancel() {
  // release_card() takes the same non-recursive mutex, so it has to run before the lock below.
  release_card();
  std::lock_guard lock(mutex_);
  pin_started_.reset();
}

std::optional<std::string> DeviceState::sim_at_gate() const {
  std::lock_guard lock(mutex_);
  if (next_sim_ >= settings_.sims.size()) return std::nullopt;
  return settings_.sims[next_sim_];
}

std::optional<std::string> DeviceState::move_sim() {
  std::lock_guard lock(mutex_);
  if (next_sim_ >= settings_.sims.size()) return std::nullopt;
  // Returns the current serial, then advances; after the last one the index equals the list size
  // and the dispenser counts as empty.
  return settings_.sims[next_sim_++];
}

void DeviceState::reset() {
  std::lock_guard lock(mutex_);
  card_in_ = card_to_remove_ = false;
  // pin_entry_ is deliberately left out of the reset values: starting again at 0 could give a new
  // entry the number an old waiter still holds.
  pin_started_.reset();
  next_sim_ = 0;
}

DevicePeer::DevicePeer(const Json& data, Sleeper& sleeper)
    : book_(data), sleeper_(sleeper), state_(settings_from(data)) {}

std::vector<RouteSpec> DevicePeer::routes() const {
  return {{"POST", "/"}};
}

std::string DevicePeer::command(const http::Request& request) const {
  const Json body = parse_object(request.body);
  const auto name = body.find("service_name");
  return name != body.end() && name->is_string() ? name->get<std::string>() : "";
}

const std::map<std::string, DevicePeer::Effect>& DevicePeer::effects() {
  // Both spellings of a command (mode "kiosk" and the other modes) share one effect.
  static const std::map<std::string, Effect> table{
      {"cancelOperation", &DevicePeer::cancel},
      {"cancelTxn", &DevicePeer::cancel},
      {"insertCard", &DevicePeer::insert_card},
      {"getRemoveCardBuffer", &DevicePeer::remove_card_buffer},
      {"insertPin", &DevicePeer::insert_pin},
      {"getPasswordBuffer", &DevicePeer::pin_buffer},
      {"getPinBuffer", &DevicePeer::pin_buffer},
      {"dispenserGetSimNo", &DevicePeer::sim_number},
      {"dispenserGetSimCard", &DevicePeer::sim_out},
      {"dispenserCardToBin", &DevicePeer::sim_out},
      {"printOperation", &DevicePeer::print},
      {"doSaleTransaction", &DevicePeer::sale},
      {"processTxn", &DevicePeer::sale},
  };
  return table;
}

Reply DevicePeer::answer(const Incoming& incoming) {
  const std::string& command = incoming.command;
  if (command.empty()) return book_.answer("invalid", common_vars());
  // Checked before any effect runs, so a command missing from the data file leaves the hardware
  // state alone.
  if (!book_.has_command(command)) return book_.answer("unknown", common_vars());
  const Json body = parse_object(incoming.request.body);
  Json params = body.value("service_params", Json());
  if (!params.is_object()) params = Json::object();  // commands without parameters send null
  Json vars = common_vars();
  vars.update(params);
  // Set after the merge, so a parameter named "self" cannot replace it; values written by the
  // effects win over parameters in the same way.
  vars["self"] = incoming.self;
  std::string variant;
  if (const auto effect = effects().find(command); effect != effects().end())
    variant = (this->*effect->second)(params, vars);
  // For example "insertPin" with the variant "cancelled" looks up "insertPin:cancelled".
  const std::string key = variant.empty() ? command : command + ":" + variant;
  return book_.command(key, vars);
}

void DevicePeer::force_code(Json& answer, const std::string& code, const std::string& msg) const {
  if (!answer.is_object()) return;
  // Only the exact text "000" counts as success; "0" gives false.
  answer["status"] = code == "000";
  answer["response"]["response_code"] = code;
  if (!msg.empty()) answer["response"]["response_msg"] = msg;
}

void DevicePeer::reset() {
  state_.reset();
  // Woken after the state is cleared, so a waiting PIN entry finds itself ended and answers
  // "cancelled".
  sleeper_.wake();
  prints_.clear();
}

std::string DevicePeer::cancel(const Json&, Json&) {
  state_.cancel();
  sleeper_.wake();
  return "";
}

std::string DevicePeer::insert_card(const Json&, Json&) {
  state_.insert_card();
  return "";
}

std::string DevicePeer::remove_card_buffer(const Json&, Json& vars) {
  vars["remove_card"] = state_.take_remove_card();
  return "";
}

// Answers when the customer has typed the whole PIN, or at once when the entry is cancelled or
// replaced by a newer one.
std::string DevicePeer::insert_pin(const Json&, Json&) {
  const int entry = state_.start_pin(std::chrono::steady_clock::now());
  sleeper_.wake();  // an earlier entry still waiting ends now
  const auto& settings = state_.settings();
  const bool running = sleeper_.sleep_for(settings.pin_digit * settings.pin_length,
                                          [&] { return !state_.pin_still_running(entry); });
  // Asked once more because a cancel can arrive between the end of the wait and this line.
  return running && state_.pin_still_running(entry) ? "" : "cancelled";
}

std::string DevicePeer::pin_buffer(const Json&, Json& vars) {
  const int digits = state_.pin_digits(std::chrono::steady_clock::now());
  // Two digits typed give "**", the number 2 and the text "2".
  vars["buffer_str"] = std::string(static_cast<std::size_t>(digits), '*');
  vars["buffer_size"] = digits;
  vars["buffer_length"] = std::to_string(digits);
  return "";
}

std::string DevicePeer::sim_number(const Json&, Json& vars) {
  // Only looks at the SIM, so repeated calls name the same serial until sim_out() moves it.
  const auto sim = state_.sim_at_gate();
  if (!sim) return "empty";
  vars["sim_no"] = *sim;
  return "";
}

std::string DevicePeer::sim_out(const Json&, Json& vars) {
  const auto sim = state_.move_sim();
  if (!sim) return "empty";
  vars["sim_no"] = *sim;
  return "";
}

std::string DevicePeer::print(const Json& params, Json& vars) {
  const auto seq = prints_.add(params.value("print_doc", Json()));
  if (!seq) return "bad";
  vars["print_seq"] = std::to_string(*seq);
  return "";
}

std::string DevicePeer::sale(const Json&, Json&) {
  // The card is released before the answer is looked up, whatever that answer says.
  state_.release_card();
  return "";
}

}  // namespace zk::sim
