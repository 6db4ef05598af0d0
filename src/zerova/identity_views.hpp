// Identity verification through the operator: the state e-service login, the registry consent,
// one-time codes and the cloud signature, each relayed as one operator command; and the Pekko
// wallet's payment request and status poll.
#pragma once

#include <chrono>
#include <string>

#include "http/context.hpp"

namespace zk {

void ajaxSSOView(http::Context& c);
void ajaxSSOResultView(http::Context& c);
void ajaxGSignView(http::Context& c);
void ajaxXypConfirmView(http::Context& c);
void ajaxXypUpdateView(http::Context& c);
void ajaxOTPView(http::Context& c);
void ajaxCheckOTPView(http::Context& c);

void ajaxGetPekkoRequest(http::Context& c);
// Polls the wallet until the payment request is completed or refused, for at most a minute.
void ajaxCheckPekkoResult(http::Context& c);

// The next wallet order number, five digits: "00001" … "99998", then "00000" again. Each caller
// gets its own number.
std::string NextPekkoOrderId();

// How often the wallet is asked for the status, and for how long.
struct PekkoPolling {
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds limit{60000};
};
void CheckPekkoResult(http::Context& c, const PekkoPolling& polling);

}  // namespace zk
