#include "app/fleet_views.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/fwd_views.hpp"
#include "core/globals.hpp"
#include "core/metrics.hpp"
#include "log/log.hpp"
#include "sale/sale_journal.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";

// Clock ticks of the last turn of the kiosk's I/O loop and of the last watchdog feed; 0: never.
std::atomic<Clock::rep> lastBeat{0};
std::atomic<Clock::rep> lastFeed{0};

// How long ago `stamp` was; nothing when it never happened.
std::optional<Clock::duration> age(const std::atomic<Clock::rep>& stamp) {
  const Clock::rep ticks = stamp.load();
  if (ticks == 0) return std::nullopt;
  return Clock::now() - Clock::time_point(Clock::duration(ticks));
}

// Why the kiosk is down; nothing when it is up.
std::optional<std::string> downBecause() {
  const auto sinceBeat = age(lastBeat);
  if (!sinceBeat || *sinceBeat >= kLoopStuckAfter) return "the I/O loop does not answer";
  if (JournalWriteFailure()) return "the sale journal cannot be written";
  if (RegistryWritable()) return "the settings store cannot be written";
  return std::nullopt;
}

std::optional<double> wholeNumber(const std::string& text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(value);
}

// The values that live elsewhere, read as the scrape asks; one that cannot be read is left out.
std::vector<metrics::GaugeSample> scrapeSamples() {
  std::vector<metrics::GaugeSample> samples;
  try {
    samples.push_back({"zerkiosk_unsettled_sales",
                       "Sales the journal lists as not settled (zerkiosk-settings journal "
                       "--unconfirmed)",
                       static_cast<double>(CountUnsettledSales())});
  } catch (const JournalError& e) {
    LOGError("metrics: cannot count the sales not settled: %s", e.what());
  }
  if (const auto stock = wholeNumber(glFwdKioskSim.get()))
    samples.push_back({"zerkiosk_sim_stock",
                       "SIM cards in the dispenser as the start page last read it", *stock});
  if (const auto sinceFeed = age(lastFeed))
    samples.push_back({"zerkiosk_watchdog_last_feed_age_seconds",
                       "Seconds since the I/O loop last fed the watchdog (the service manager's "
                       "when it watches the kiosk, else the health check's)",
                       std::chrono::duration<double>(*sinceFeed).count()});
  return samples;
}

}  // namespace

void BeatKioskLoop(http::ServerOptions& options, const ServiceSignals& signals) {
  const std::chrono::milliseconds feedEvery =
      signals.alive ? signals.alive_interval : std::chrono::milliseconds(kLoopBeatInterval);
  options.heartbeat_interval = std::min<std::chrono::milliseconds>(kLoopBeatInterval, feedEvery);
  options.heartbeat = [alive = signals.alive, feedEvery] {
    const Clock::time_point now = Clock::now();
    lastBeat = now.time_since_epoch().count();
    const auto sinceFeed = age(lastFeed);
    if (sinceFeed && *sinceFeed < feedEvery) return;
    if (alive) alive();
    lastFeed = now.time_since_epoch().count();
  };
}

void healthzView(http::Context& c) {
  if (const auto why = downBecause()) return c.text("down: " + *why + "\n", 503);
  c.text("up\n");
}

void metricsView(http::Context& c) {
  if (!AdmitManagementCaller(c)) return;
  c.bytes(kExpositionType, metrics::Exposition(scrapeSamples()));
}

std::string RouteGroup(const http::Route* route) {
  if (!route) return "none";
  const std::string& pattern = route->pattern;
  return pattern.substr(0, pattern.find('/', 1));
}

namespace {

// A listener's answer counters by route, each found on the route's first answer. Answers come from
// the I/O thread and the workers alike.
class AnswerCountersByRoute {
 public:
  const metrics::AnswerCounters& of(const http::Route* route) {
    const std::lock_guard lock(mutex_);
    auto found = counters_.find(route);
    if (found == counters_.end()) found = counters_.emplace(route, RouteGroup(route)).first;
    return found->second;  // a map's elements stay where they are
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const http::Route*, metrics::AnswerCounters> counters_;
};

}  // namespace

void CountAnswers(http::ServerOptions& options) {
  options.on_answer = [counters = std::make_shared<AnswerCountersByRoute>()](
                          const http::Route* route, int status) {
    counters->of(route).Count(status);
  };
}

}  // namespace zk
