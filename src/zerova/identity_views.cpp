/*
 * Passes login, registry consent, one-time-code and signature commands to the operator, and starts
 * and follows wallet payments. The operator views read the page's command, send it and return the
 * answer, some of them first making sure that it carries a reference. A wallet payment takes two
 * calls: ajaxGetPekkoRequest opens it under a new order number, then ajaxCheckPekkoResult polls
 * its status by request id. That polling sleeps on the calling thread, so one check can hold it
 * for the whole limit.
 */
#include "zerova/identity_views.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/globals.hpp"
#include "core/peer_records.hpp"
#include "log/log.hpp"
#include "peers/pekko_client.hpp"
#include "zerova/identity_records.hpp"
#include "zerova/operator_relay.hpp"

namespace zk {
namespace {

// The kiosk has no page of its own for the wallet to return to.
constexpr const char* kPekkoReturnUrl = "http://127.0.0.1:8080/";
constexpr const char* kPekkoNotes = "transaction done bySPOS";
constexpr const char* kPekkoCompleted = "COMPLETED";
constexpr const char* kPekkoTimeout = "Pekko API Response Timeout.";
constexpr int kPekkoSuccess = 200;
// "99999" is never used: the number after 99998 is 0.
constexpr int kLastOrderId = 99998;

// The amount as the wallet takes it; anything that is not a finite number is 0.
float PekkoAmount(std::string_view text) {
  // The whole text has to be consumed: "2500" gives 2500, but "2500 " and "2500abc" stop before
  // the end and give 0. An empty or out-of-range text fails through ec. The finite check is needed
  // because from_chars accepts "inf" and "nan".
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && stop == end && std::isfinite(value) ? value : 0;
}

// An answer without a "status" entry counts as not completed, so the polling goes on.
bool IsCompleted(const GetPekkoResponse& status) {
  const auto found = status.Data.find("status");
  return found != status.Data.end() && found->second == kPekkoCompleted;
}

}  // namespace

void ajaxSSOView(http::Context& c) {
  ZerovaSSOReqJSON req;
  XypSSoUrlResp answer;
  // The order of the two calls matters: when reading fails, the short circuit keeps the command
  // from being sent.
  if (!ReadOperatorCommand(c, req, "get-sso-url", IdRule::DefaultToNow) ||
      !SendOperatorCommand(c, req, answer))
    return;
  // A reference sent by the operator is kept; the request's own fills in when there is none.
  if (answer.Id.empty()) answer.Id = req.Id;
  c.json(answer);
}

void ajaxSSOResultView(http::Context& c) {
  RelayOperatorLookup<ZerovaSSOReqJSON, ZerovaSSORespJSON>(c, "get-sso-result",
                                                           IdRule::DefaultToNow);
}

// The answer is the operator's object, whatever it holds, under the page's reference.
void ajaxGSignView(http::Context& c) {
  ZerovaGSignReqJSON req;
  std::map<std::string, Json> answer;
  if (!ReadOperatorCommand(c, req, "cloudsign", IdRule::DefaultToNow) ||
      !SendOperatorCommand(c, req, answer))
    return;
  // Adds the reference or replaces the one the operator sent.
  answer["id"] = req.Id;
  c.json(answer);
}

void ajaxXypConfirmView(http::Context& c) {
  RelayOperatorCommand<XypReqJSON, ZerovaOTPRespJSON>(c, "check-xyp-confirm", IdRule::DefaultToNow);
}

void ajaxXypUpdateView(http::Context& c) {
  RelayOperatorCommand<XypReqJSON, ZerovaOTPRespJSON>(c, "upd-xyp-confirm", IdRule::DefaultToNow);
}

void ajaxOTPView(http::Context& c) {
  RelayOperatorCommand<ZerovaOTPReqJSON, ZerovaOTPRespJSON>(c, "send-otp", IdRule::DefaultToNow);
}

void ajaxCheckOTPView(http::Context& c) {
  ZerovaCheckOTPReqJSON req;
  ZerovaOTPRespJSON answer;
  if (!ReadOperatorCommand(c, req, "check-otp", IdRule::DefaultToNow) ||
      !SendOperatorCommand(c, req, answer))
    return;
  // An empty reference is replaced by a new one here, not by the request's as in ajaxSSOView.
  if (answer.Id.empty()) answer.Id = NewDbRefNo();
  c.json(answer);
}

// Advances the shared counter and returns the new value as five digits: 41 gives "00042", and
// 99998 gives "00000". A failed exchange, which the weak form also allows without a competing
// thread, reloads current, so next has to be worked out again inside the loop. Concurrent calls
// therefore each take their own step of the counter.
std::string NextPekkoOrderId() {
  int current = glOrderID.load();
  int next = 0;
  do {
    next = current == kLastOrderId ? 0 : current + 1;
  } while (!glOrderID.compare_exchange_weak(current, next));
  // Large enough for any 32-bit int: at most 11 characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%05d", next);
  return text;
}

void ajaxGetPekkoRequest(http::Context& c) {
  StdLog("*** ajaxGetPekkoRequest");
  ZerovaSendPaymentData data;
  if (auto error = c.decode_json(data)) return c.text(*error, 400);

  GetPekkoRequest req;
  req.SuccessUrl = kPekkoReturnUrl;
  req.FailureUrl = kPekkoReturnUrl;
  req.OrderId = NextPekkoOrderId();
  req.MerchantId = Startup()->PekkoMerchantZerova;
  req.Amount = PekkoAmount(data.Amount);
  req.Notes = kPekkoNotes;
  // The copy must be taken before Authorization is set on the next line.
  GetPekkoRequest shown = req;  // the authorization carries the API key: never printed
  req.Authorization = "Basic " + Startup()->APIKey;
  peers::print_line("pekko req " + encode(shown).dump());

  GetPekkoResponse answer;
  answer.Id = NewDbRefNo();
  if (auto error = SendRequestPEKKOAPI(encode(req).dump(), answer))
    return c.json(AppErrorToJSON(*error));
  peers::print_line("respresp " + encode(answer).dump());
  c.json(answer);
}

// The first status request goes out one tick after the start; when the limit comes first, the
// last status seen is answered with the time-out message.
void CheckPekkoResult(http::Context& c, const PekkoPolling& polling) {
  StdLog("*** ajaxCheckPekkoResult");
  CheckPekkoReqJSON req;
  if (auto error = c.decode_json(req)) return AnswerBodyError(c, *error);

  using Clock = std::chrono::steady_clock;
  // Fixed once for the whole check, on a clock that changes to the system time do not move.
  const Clock::time_point deadline = Clock::now() + polling.limit;
  GetPekkoResponse last;
  // Ticks follow a fixed schedule, not the end of the previous request. With a tick of 2 s and a
  // limit of 5 s, requests go out at 2 and 4 s; the next tick, 6 s, is past the limit. After a
  // slow request, sleep_until returns at once for a tick already past.
  for (Clock::time_point tick = Clock::now() + polling.tick;; tick += polling.tick) {
    // The second test catches a slow request that used up the limit while the next scheduled tick
    // still lies before the deadline.
    if (tick >= deadline || Clock::now() >= deadline) {
      // Holds the time-out answer back until the full limit has passed, even when no further tick
      // fits.
      std::this_thread::sleep_until(deadline);
      last.Message = kPekkoTimeout;
      return c.json(last);
    }
    std::this_thread::sleep_until(tick);
    // A new object for each request, so nothing from an earlier status remains in it.
    GetPekkoResponse status;
    // A failed request ends the check at once; it is not tried again at the next tick.
    if (auto error = GetRequestPEKKOBackend({{"requestId", req.RequestId}}, status))
      return c.json(AppErrorToJSON(*error));
    // Any other status code is final as well and goes to the page as received.
    if (status.StatusCode != kPekkoSuccess) {
      peers::print_line("ajaxCheckPekkoResult resp " + encode(status).dump());
      return c.json(status);
    }
    if (IsCompleted(status)) return c.json(status);
    // Reached by successful but uncompleted statuses, so this is what a time-out reports. The move
    // is fine as status is not used again.
    last = std::move(status);
  }
}

// Runs with the default tick and limit of PekkoPolling; other timings can be passed to
// CheckPekkoResult directly.
void ajaxCheckPekkoResult(http::Context& c) {
  CheckPekkoResult(c, PekkoPolling{});
}

}  // namespace zk
