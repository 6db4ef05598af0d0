/*
 * Counts sales, peer exchanges and HTTP answers in one process-wide Prometheus registry and writes
 * the totals out as text. The registry and its families are built together on first use; a
 * recording call then finds its time series by label values, and a new set of values creates a new
 * series. Answer counting does that look-up in advance and keeps the pointers. A scrape collects
 * the registry and appends the values its caller has just read.
 */
#include "core/metrics.hpp"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <sstream>

#include "core/globals.hpp"

namespace zk::metrics {
namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;
using prometheus::Counter;
using prometheus::Family;
using prometheus::Histogram;

// Indexed by the enumerators' values.
constexpr std::string_view kPeerNames[] = {"device", "operator", "wallet", "monitor", "update"};
constexpr std::string_view kResultNames[] = {"ok", "status", "timeout", "error"};
constexpr std::string_view kOutcomeNames[] = {"approved", "declined", "unknown", "operator_refused",
                                              "settled"};
// The order matters to Count: the class of a status is its hundreds digit less one, and "other"
// must stay last.
constexpr std::string_view kStatusClasses[] = {"1xx", "2xx", "3xx", "4xx", "5xx", "other"};

// Seconds. The device service answers on the loopback in milliseconds, a remote API in tenths of
// a second to seconds; a card payment may wait up to the device client's 90 s time-out.
const Histogram::BucketBoundaries kExchangeBuckets = {
    0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 90};

// When this process started, taken as it is loaded.
const double kStartTime =
    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

// The index is not checked against N, so a new enumerator needs its name at the same position in
// the table.
template <class E, std::size_t N>
std::string label(const std::string_view (&names)[N], E value) {
  return std::string(names[static_cast<std::size_t>(value)]);
}

// The registry is declared first because the family references below are initialised by
// registering with it, and members are built in order of declaration. It owns the families.
struct Metrics {
  prometheus::Registry registry;
  Family<Counter>& sales = BuildCounter()
                               .Name("zerkiosk_sales_total")
                               .Help("Sales by service, payment means and outcome")
                               .Register(registry);
  Family<Counter>& exchanges = BuildCounter()
                                   .Name("zerkiosk_peer_exchanges_total")
                                   .Help("Exchanges with the peers by peer and result")
                                   .Register(registry);
  Family<Histogram>& exchangeSeconds = BuildHistogram()
                                           .Name("zerkiosk_peer_exchange_seconds")
                                           .Help("Time from request to answer or failure, by peer")
                                           .Register(registry);
  Family<Counter>& answers = BuildCounter()
                                 .Name("zerkiosk_http_answers_total")
                                 .Help("HTTP answers by route group and status class")
                                 .Register(registry);

  Metrics() {
    BuildGauge()
        .Name("zerkiosk_build_info")
        .Help("The running build; always 1")
        .Register(registry)
        .Add({{"version", std::string(glVersion)}, {"build_date", std::string(glBuildDate)}})
        .Set(1);
    BuildGauge()
        .Name("process_start_time_seconds")
        .Help("Start time of the process since the Unix epoch in seconds")
        .Register(registry)
        .Add({})
        .Set(kStartTime);
  }
};

// Built by the first caller; the language makes other threads wait until that is done. The
// constructor reads kStartTime, so the first call has to come after this file's constants are set.
Metrics& instance() {
  static Metrics metrics;
  return metrics;
}

// Made afresh for each scrape and not registered, so a sample leaves nothing behind in the
// registry.
prometheus::MetricFamily gaugeFamily(const GaugeSample& sample) {
  prometheus::ClientMetric metric;
  metric.gauge.value = sample.value;
  return {sample.name, sample.help, prometheus::MetricType::Gauge, {metric}};
}

}  // namespace

std::string_view PeerName(Peer peer) {
  return kPeerNames[static_cast<std::size_t>(peer)];
}

void ObserveExchange(Peer peer, ExchangeResult result, std::chrono::steady_clock::duration took) {
  Metrics& m = instance();
  // Add returns the existing counter when these labels were seen before, so the count carries on.
  m.exchanges.Add({{"peer", label(kPeerNames, peer)}, {"result", label(kResultNames, result)}})
      .Increment();
  // The boundaries matter only when a peer's histogram is first created. Failures and time-outs
  // are timed here too, without a result label. The duration becomes fractional seconds: 250 ms is
  // observed as 0.25.
  m.exchangeSeconds.Add({{"peer", label(kPeerNames, peer)}}, kExchangeBuckets)
      .Observe(std::chrono::duration<double>(took).count());
}

// Each distinct service and means text starts a series that stays in the registry, so callers
// should pass values from a small fixed set.
void CountSale(std::string_view service, std::string_view means, SaleOutcome outcome) {
  instance()
      .sales
      .Add({{"service", std::string(service)},
            {"means", std::string(means)},
            {"outcome", label(kOutcomeNames, outcome)}})
      .Increment();
}

AnswerCounters::AnswerCounters(std::string_view group) {
  static_assert(std::size(kStatusClasses) == std::tuple_size_v<decltype(byClass_)>);
  // Creating all six counters now lets Count work without a look-up, and makes each class appear
  // as 0 before its first answer. The pointers stay valid because nothing here removes a counter
  // from the registry.
  for (std::size_t i = 0; i < byClass_.size(); ++i)
    byClass_[i] = &instance().answers.Add(
        {{"group", std::string(group)}, {"code", std::string(kStatusClasses[i])}});
}

void AnswerCounters::Count(int status) const {
  const int hundreds = status / 100;
  // 404 gives 4 and so index 3, "4xx"; 0 or 700 falls outside 1 to 5 and takes the last index,
  // "other".
  const std::size_t statusClass =
      hundreds >= 1 && hundreds <= 5 ? std::size_t(hundreds - 1) : byClass_.size() - 1;
  byClass_[statusClass]->Increment();
}

std::string Exposition(const std::vector<GaugeSample>& samples) {
  // Collect returns a copy of the current values, so appending the samples does not alter the
  // registry. A sample should not reuse a registered name, or that family would be written twice.
  std::vector<prometheus::MetricFamily> families = instance().registry.Collect();
  for (const GaugeSample& sample : samples) families.push_back(gaugeFamily(sample));
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, families);
  return out.str();
}

}  // namespace zk::metrics
