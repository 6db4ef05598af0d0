// The kiosk's measurements for a fleet's Prometheus: counted where they happen, and written out in
// the Prometheus text format when the management listener is scraped. Every call is safe from any
// thread and cheap enough for the hot paths (an atomic add after one hashed look-up, or none).
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace prometheus {
class Counter;
}

namespace zk::metrics {

// The peers the kiosk exchanges with, as their label names them.
enum class Peer { Device, Operator, Wallet, Monitor, Update };
std::string_view PeerName(Peer peer);

// How one exchange with a peer ended: an answer of status 200, an answer of another status, no
// answer within the client's time-out, or no answer at all (refused, reset, bad address).
enum class ExchangeResult { Ok, Status, Timeout, Error };
void ObserveExchange(Peer peer, ExchangeResult result, std::chrono::steady_clock::duration took);

// What became of a sale, in the order a sale passes through them: the payment taken, refused by
// the bank, not known (no answer from the device), refused by the operator after the payment (or
// the operator not reached), settled (the operator's success confirmed).
enum class SaleOutcome { Approved, Declined, Unknown, OperatorRefused, Settled };
// means: "card", "qr" or "free".
void CountSale(std::string_view service, std::string_view means, SaleOutcome outcome);

// The HTTP answers of one route group of a listener, by status class: group is the first segment
// of the routes ("/zerova", "/ajax", "/" for the pages at the root, "none" for requests no route
// took). The counters are found once, so counting an answer is one atomic add.
class AnswerCounters {
 public:
  explicit AnswerCounters(std::string_view group);
  void Count(int status) const;

 private:
  std::array<prometheus::Counter*, 6> byClass_{};  // 1xx … 5xx, then any other status
};

// A value read when the scrape asks for it: a gauge without labels.
struct GaugeSample {
  std::string name;
  std::string help;
  double value = 0;
};

// Every metric in the Prometheus text format (version 0.0.4), the samples last.
std::string Exposition(const std::vector<GaugeSample>& samples);

}  // namespace zk::metrics
