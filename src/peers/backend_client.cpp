/*
 * Talks to the device service for card and QR sales, to the monitoring back-end for the menu flags
 * and to other back-ends by plain GET, and keeps the SIM stock count. Both sale calls wait, encode
 * the same request record and share sale_exchange; they differ in the address and the reply type.
 * The exchanges return an empty error on success.
 */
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
  // A function-local static is built on first use, so it is ready however early a caller comes.
  static Shared<peers::Pause> pause;
  return pause;
}

void sale_pause() {
  // Runs on a local copy of the function, so replacing the override meanwhile does not disturb a
  // wait in progress.
  if (const peers::Pause pause = pause_override().get()) {
    pause(kSalePause);
  } else {
    std::this_thread::sleep_for(kSalePause);
  }
}

// One sale-family exchange: POST the command record, decode the reply whatever the status.
MaybeError sale_exchange(const std::string& url, const std::string& body, DecodeInto reply) {
  using peers::LogTo;
  // Every kind of failure gets the same code, so a caller cannot tell from it whether the device
  // had already received the sale request.
  static const peers::ExchangeProfile kSale = {
      .client = glBckClient,
      .peer = metrics::Peer::Device,
      .build = {"protocol", "U001"},
      .build_log = {{LogTo::Standard, "Config ERR {error}"}},
      .timeout = {"protocol", "U001"},
      .transport = {"protocol", "U001"},
      .transport_log = {{LogTo::Standard, "Backend Send ERR {error} {url}"}},
      .status_log = {{LogTo::Standard, "Backend Result ERR Http {status} {url}"}},
      .decode = {"protocol", "U001"},
      .decode_log = {{LogTo::Standard, "Backend Resp: {body}"},
                     {LogTo::Standard, "Decode Error : {error}"}},
      .success_log = {{LogTo::Standard, "Backend Resp Success : {body}"}},
      .decode_quotes_secret = true,  // the card data of a cut-off answer
  };
  return peers::Exchange(
      kSale, url, [&] { return peers::json_request("POST", url, body); }, reply);
}

// Carries the old and new count out of the registry callback, so they can be logged after the
// update.
struct SimCountChange {
  std::string stored;
  bool readable = false;
  std::string lowered;
};

// The stored count minus one; a value that is not a base-10 integer counts as 0.
SimCountChange lower_sim_count(const std::string& stored) {
  std::string_view digits(stored);
  // from_chars accepts a minus sign but no plus, so a leading plus is dropped first: "+5" is
  // stored as "4".
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed: "12a", an empty text and a number too large for 64 bits are
  // all unreadable.
  const bool readable =
      !digits.empty() && ec == std::errc{} && end == digits.data() + digits.size();
  if (!readable) value = 0;
  // The smallest value is kept as it is, since lowering it would overflow. There is no stop at
  // zero: "12" becomes "11", and "0" or an unreadable text becomes "-1".
  if (value > std::numeric_limits<std::int64_t>::min()) --value;
  return SimCountChange{stored, readable, std::to_string(value)};
}

}  // namespace

MaybeError SendDoSaleTransaction(const std::string& service_name, const Json& params,
                                 HlvSaleResponseJSON& reply) {
  // Blocks the calling thread; the wait comes before the request is sent, so it is not part of the
  // exchange's time-out.
  sale_pause();
  const std::string body = encode(HlvSaleRequestJSON{service_name, params}).dump();
  return sale_exchange(peers::device_url_for_mode(), body, reply);
}

MaybeError SendPassMpmTransaction(const std::string& service_name, const Json& params,
                                  PassSaleResponseJSON& reply) {
  sale_pause();
  const std::string body = encode(HlvSaleRequestJSON{service_name, params}).dump();
  peers::print_line("*** reqJSON " + body);
  // Uses the fixed service address, whereas the card sale's address depends on the kiosk mode.
  return sale_exchange(peers::device_service_url(), body, reply);
}

MaybeError SendMenuKey(MenuReqJSON& reply) {
  using peers::LogTo;
  static const peers::ExchangeProfile kMenu = {
      .client = glBckClient,
      .peer = metrics::Peer::Monitor,
      .build = {"protocol", "U001"},
      .build_log = {{LogTo::Standard, "Config ERR {error}"}},
      .timeout = {"protocol", "U001"},
      .transport = {"protocol", "U001"},
      .transport_log = {{LogTo::Standard, "**Backend Send ERR MENU : {error} : {url}"}},
      .status_log = {{LogTo::Standard, "Backend Send ERR MENU Http {status} {url}"}},
      .decode = {"protocol", "U001"},
      .decode_log = {{LogTo::Standard, "Decode Error MENU JSON: {error}"}},
      .success_log = {{LogTo::Standard, "Backend Resp MENU Success : {body}"}},
  };
  const std::string url = peers::menu_url();
  return peers::Exchange(
      kMenu, url,
      [&] {
        // The back-end expects a body: the JSON of an empty string.
        http::ClientRequest request("GET", url, Json("").dump());
        request.headers.add("KIOSKID", Startup()->KioskID);
        return request;
      },
      reply);
}

void GetMenuFromMonitor() {
  peers::print_line("***GetMenuFromMonitor");
  // Decoded into a local first, so a failed or half-decoded reply never reaches glMenuData.
  MenuReqJSON reply;
  if (!SendMenuKey(reply)) glMenuData.set(reply.Ret);
}

void SimCountNumber() {
  StdLog("*****SimCountNumber");
  // Stays empty if the update fails before calling back; then only the final result line is
  // printed.
  std::optional<SimCountChange> change;
  const MaybeError error = UpdateRegistry("kioskSettings", "kioskSim", [&](const std::string& now) {
    change = lower_sim_count(now);
    return change->lowered;
  });
  if (change) {
    peers::print_line("Exnii simcount : " + change->stored);
    // The 0 is the value the text was taken as, not the one stored, which is -1.
    if (!change->readable) LOGInfo("Simcount :\n\tSIMCOUNT: %s => 0", change->stored.c_str());
    peers::print_line("simcount : " + change->lowered);
  }
  // A failed write is only printed; the caller is not told.
  peers::print_line("write simcount : " + (error ? error->Error : std::string("ok")));
}

MaybeFailure GetBackend(const std::string& url, const std::map<std::string, std::string>& query,
                        DecodeInto dest) {
  const MaybeError error =
      peers::get_json(metrics::Peer::Update, url, query, http::Headers{}, dest);
  if (!error) return std::nullopt;
  // Only the text is passed on; the error's type and code are dropped.
  return error->Error;
}

namespace peers {

void set_sale_pause(Pause pause) {
  pause_override().set(std::move(pause));
}

}  // namespace peers
}  // namespace zk
