#include "peers/backend_client.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>

#include "core/globals.hpp"
#include "core/shared.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "peers/clients.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

constexpr std::chrono::seconds kSalePause{1};

// Set by tests only; empty means the real sleep.
Shared<peers::Pause>& pause_override() {
  static Shared<peers::Pause> pause;
  return pause;
}

void sale_pause() {
  if (const peers::Pause pause = pause_override().get()) {
    pause(kSalePause);
  } else {
    std::this_thread::sleep_for(kSalePause);
  }
}

// One sale-family exchange: POST the command record, decode the reply whatever the status.
MaybeError sale_exchange(const std::string& url, const std::string& body, DecodeInto reply) {
  const std::string shown = http::redacted_url(url);
  http::ClientResponse response;
  try {
    response = glBckClient.send(peers::json_request("POST", url, body));
  } catch (const http::RequestError& e) {
    StdLog("Config ERR %s", e.what());
    return NewAppError("protocol", "U001", e.what());
  } catch (const http::TransportError& e) {
    StdLog("Backend Send ERR %s %s", e.what(), shown.c_str());
    return NewAppError("protocol", "U001", e.what());
  }
  if (response.status != "200 OK")
    StdLog("Backend Result ERR Http %s %s", response.status.c_str(), shown.c_str());
  try {
    reply(response.body);
  } catch (const DecodeError& e) {
    StdLog("Backend Resp: %s", response.body.c_str());
    StdLog("Decode Error : %s", e.what());
    return NewAppError("protocol", "U001", e.what());
  }
  StdLog("Backend Resp Success : %s", response.body.c_str());
  return std::nullopt;
}

struct SimCountChange {
  std::string stored;
  bool readable = false;
  std::string lowered;
};

// The stored count minus one; a value that is not a base-10 integer counts as 0.
SimCountChange lower_sim_count(const std::string& stored) {
  std::string_view digits(stored);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool readable =
      !digits.empty() && ec == std::errc{} && end == digits.data() + digits.size();
  if (!readable) value = 0;
  if (value > std::numeric_limits<std::int64_t>::min()) --value;
  return SimCountChange{stored, readable, std::to_string(value)};
}

}  // namespace

MaybeError SendDoSaleTransaction(const std::string& service_name, const Json& params,
                                 HlvSaleResponseJSON& reply) {
  sale_pause();
  const std::string body = encode(HlvSaleRequestJSON{service_name, params}).dump();
  return sale_exchange(peers::device_url_for_mode(), body, reply);
}

MaybeError SendPassMpmTransaction(const std::string& service_name, const Json& params,
                                  PassSaleResponseJSON& reply) {
  sale_pause();
  const std::string body = encode(HlvSaleRequestJSON{service_name, params}).dump();
  peers::print_line("*** reqJSON " + body);
  return sale_exchange(peers::device_service_url(), body, reply);
}

MaybeError SendMenuKey(MenuReqJSON& reply) {
  const std::string url = peers::menu_url();
  const std::string shown = http::redacted_url(url);
  http::ClientResponse response;
  try {
    // The back-end expects a body: the JSON of an empty string.
    http::ClientRequest request("GET", url, Json("").dump());
    request.headers.add("KIOSKID", glKioskID.get());
    response = glBckClient.send(request);
  } catch (const http::RequestError& e) {
    StdLog("Config ERR %s", e.what());
    return NewAppError("protocol", "U001", e.what());
  } catch (const http::TransportError& e) {
    StdLog("**Backend Send ERR MENU : %s : %s", e.what(), shown.c_str());
    return NewAppError("protocol", "U001", e.what());
  }
  if (response.status != "200 OK")
    StdLog("Backend Send ERR MENU Http %s %s", response.status.c_str(), shown.c_str());
  try {
    decode(response.body, reply);
  } catch (const DecodeError& e) {
    StdLog("Decode Error MENU JSON: %s", e.what());
    return NewAppError("protocol", "U001", e.what());
  }
  StdLog("Backend Resp MENU Success : %s", response.body.c_str());
  return std::nullopt;
}

void GetMenuFromMonitor() {
  peers::print_line("***GetMenuFromMonitor");
  MenuReqJSON reply;
  if (!SendMenuKey(reply)) glMenuData.set(reply.Ret);
}

void SimCountNumber() {
  StdLog("*****SimCountNumber");
  std::optional<SimCountChange> change;
  const MaybeError error = UpdateRegistry("kioskSettings", "kioskSim", [&](const std::string& now) {
    change = lower_sim_count(now);
    return change->lowered;
  });
  if (change) {
    peers::print_line("Exnii simcount : " + change->stored);
    if (!change->readable) LOGInfo("Simcount :\n\tSIMCOUNT: %s => 0", change->stored.c_str());
    peers::print_line("simcount : " + change->lowered);
    glKioskSim.set(change->lowered);
  }
  peers::print_line("write simcount : " + (error ? error->Error : std::string("ok")));
}

MaybeFailure GetBackend(const std::string& url, const std::map<std::string, std::string>& query,
                        DecodeInto dest) {
  const auto failure = peers::get_json(url, query, http::Headers{}, dest);
  if (!failure) return std::nullopt;
  return failure->text;
}

namespace peers {

void set_sale_pause(Pause pause) {
  pause_override().set(std::move(pause));
}

}  // namespace peers
}  // namespace zk
