// What the monitoring of a fleet of kiosks reads of one kiosk: GET /metrics, the kiosk's figures
// in the Prometheus text format, for callers with the management token; GET /healthz, up or down
// and why, for anyone who reaches a listener.
#pragma once

#include <chrono>
#include <string>

#include "core/service_signals.hpp"
#include "http/context.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

namespace zk {

// The kiosk's I/O loop beats this often; a loop silent for kLoopStuckAfter does not answer.
inline constexpr std::chrono::seconds kLoopBeatInterval{1};
inline constexpr std::chrono::seconds kLoopStuckAfter{5};

// The kiosk server's beat: records each turn of its I/O loop, and feeds the service manager's
// watchdog (signals.alive) at the pace that asks for, when it asks.
void BeatKioskLoop(http::ServerOptions& options, const ServiceSignals& signals);

// 200 "up", or 503 "down: " and why: the kiosk's I/O loop has not turned lately, or the sale
// journal or the settings store cannot take a write. Nothing else is told.
void healthzView(http::Context& c);

// The management token's check, then every metric; the sales not settled are one count on the
// journal's state index.
void metricsView(http::Context& c);

// The group an answer counts under: the first segment of its route's pattern ("/zerova", "/ajax",
// "/" for the start page), "none" when no route took the request.
std::string RouteGroup(const http::Route* route);

// Counts every answer of the server by route group and status class.
void CountAnswers(http::ServerOptions& options);

}  // namespace zk
