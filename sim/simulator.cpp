/*
 * Puts the simulated peers behind HTTP listeners and lets a control listener steer them. A request
 * is named by its peer, entered in the journal and matched with a scenario; then either the
 * scenario or the peer alone makes the reply, which becomes the HTTP response. The constructor
 * only wires the routes: start() binds and serves, and stop() ends it all. Handlers run on the
 * listeners' threads and share the peers, the journal and the scenario table.
 */
#include "sim/simulator.hpp"

#include <charconv>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "http/server.hpp"
#include "sim/answers.hpp"

namespace zk::sim {
namespace {

// What a scenario's "garbage" answers: a body no JSON reader accepts.
constexpr const char* kGarbage = "<html><body>502 Bad Gateway</body></html>{\"status\":";

// Thrown by a handler to end the connection without an answer (the server drops it).
struct ConnectionDropped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct StatusReply {
  std::string Status = "ok";
  std::map<std::string, std::string> Listeners;
};
// Listeners is left out when empty, so a plain acknowledgement is just the status.
ZK_RECORD(StatusReply, ZK_FIELD(Status, "status"), ZK_OMITEMPTY(Listeners, "listeners"));

http::Response to_response(const Reply& reply) {
  http::Response response;
  response.status = reply.status;
  if (!reply.content_type.empty()) {
    response.content_type = reply.content_type;
    response.body = reply.raw;
    return response;
  }
  response.content_type = http::kApplicationJson;
  // Echoed request text may hold invalid UTF-8; a peer would not refuse to answer over it.
  response.body = reply.body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return response;
}

// Leading digits count and the rest is ignored: "12x" gives 12. Text without a leading number, or
// with one too large for 64 bits, leaves 0.
std::int64_t to_int64(const std::string& text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// "0.0.0.0:8000" -> "http://127.0.0.1:8000": where a client on this machine reaches it.
std::string base_url(const std::string& address, unsigned short port) {
  // Cut at the last colon, because an IPv6 host has colons of its own: "[::]:8000" leaves "[::]",
  // which becomes "[::1]" below.
  std::string host = address.substr(0, address.rfind(':'));
  if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::" || host == "[::]") host = "[::1]";
  return "http://" + host + ":" + std::to_string(port);
}

}  // namespace

// One open address with its routes. The route handlers keep a reference to it, so it must stay at
// the same place in memory; that is why listeners_ holds pointers. The server and url are filled
// in by start().
struct Simulator::Listener {
  const ListenerInfo& info;
  std::string address;
  http::Router router;
  std::unique_ptr<http::Server> server;
  std::string url;
  std::thread thread;
};

Simulator::Simulator(const SimData& data, const std::map<std::string, std::string>& listen)
    : device_(data.device, sleeper_),
      operator_(data.operator_api, data.numbers),
      pekko_(data.pekko),
      monitor_(data.monitor),
      update_(data.update, data.dir / "update"),
      passport_(data.passport, journal_) {
  for (const auto& info : kListeners) {
    const auto address = listen.find(info.name);
    if (address == listen.end()) continue;
    if (std::string_view(info.name) == kPassportListener) {
      // The passport reader does its own serving, so only its address is kept here for start().
      passport_address_ = address->second;
      continue;
    }
    auto listener = std::make_unique<Listener>(info, address->second);
    // A listener whose peer name matches none of the peers gets the control routes instead.
    if (Peer* peer = peer_named(info.peer)) {
      auto group = listener->router.group(info.prefix);
      for (const auto& route : peer->routes())
        group.add(route.method, route.pattern,
                  [this, peer, &self = *listener](http::Context& c) { serve(*peer, self, c); });
    } else {
      add_control_routes(listener->router);
    }
    listeners_.push_back(std::move(listener));
  }
}

Simulator::~Simulator() {
  // A thread still joinable when destroyed would terminate the program.
  stop();
}

std::array<Peer*, 5> Simulator::peers() {
  return {&device_, &operator_, &pekko_, &monitor_, &update_};
}

Peer* Simulator::peer_named(const std::string& name) {
  for (Peer* peer : peers())
    if (peer->name() == name) return peer;
  return nullptr;
}

void Simulator::apply_scenarios(const std::vector<Scenario>& scenarios) {
  // All names are checked before the first scenario is applied, so one unknown peer leaves the
  // table as it was. Only a clear may go without a peer.
  for (const auto& scenario : scenarios)
    if (!(scenario.Clear && scenario.Peer.empty()) && !peer_named(scenario.Peer))
      throw std::invalid_argument("unknown peer \"" + scenario.Peer + "\"");
  for (const auto& scenario : scenarios) scenarios_.apply(scenario);
}

void Simulator::start() {
  for (auto& listener : listeners_) {
    http::ServerOptions options;
    options.listen = listener->address;
    options.log = [](const std::string& line) { std::cerr << "zerkiosk-sim: " << line << '\n'; };
    listener->server = std::make_unique<http::Server>(listener->router, std::move(options));
    // The port is the one listen() returns, not the one in the address text.
    listener->url = base_url(listener->address, listener->server->listen());
  }
  if (!passport_address_.empty()) passport_.start(passport_address_);
  // Threads start only after every listener is bound: a failed bind throws with none of them
  // running, and each url is already set when handlers read it without a lock.
  for (auto& listener : listeners_)
    listener->thread = std::thread([server = listener->server.get()] { server->run(); });
  started_ = true;
}

void Simulator::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop.
  if (!started_) return;
  started_ = false;
  // First, so that handlers waiting out a scenario delay wake up and the joins below need not wait
  // for them.
  sleeper_.stop();
  passport_.stop();
  for (auto& listener : listeners_) listener->server->stop();
  for (auto& listener : listeners_) listener->thread.join();
  // Only after all joins, as each thread runs on a bare pointer to its server.
  for (auto& listener : listeners_) listener->server.reset();
}

std::string Simulator::url(const std::string& listener) const {
  if (listener == kPassportListener) return passport_address_.empty() ? "" : passport_.url();
  for (const auto& candidate : listeners_)
    if (candidate->info.name == listener) return candidate->url;
  return "";
}

void Simulator::serve(Peer& peer, const Listener& listener, http::Context& context) {
  const std::string command = peer.command(context.request());
  // Recorded before any scenario acts, so delayed and dropped requests show in the journal too.
  journal_.add(peer.name(), listener.info.name, command, context.request());
  const Incoming incoming{context.request(), command, listener.url};
  const auto scenario = scenarios_.take(peer.name(), command);
  context.reply(to_response(scenario ? play(*scenario, peer, incoming) : peer.answer(incoming)));
}

// Applies the parts of a scenario in a fixed order: delay, close, body, code, status. A delay of
// 2000 with close therefore drops the connection after two seconds.
Reply Simulator::play(const Scenario& scenario, Peer& peer, const Incoming& incoming) {
  if (scenario.DelayMs > 0 && !sleeper_.sleep_for(std::chrono::milliseconds(scenario.DelayMs)))
    throw ConnectionDropped("simulator stopping");
  if (scenario.Close) throw ConnectionDropped("connection closed by scenario");
  Reply reply;
  // Garbage wins over a given answer, and that over the peer's own. In the first two cases the
  // peer is not asked, so the request changes nothing in its memory.
  if (scenario.Garbage)
    reply = Reply{.content_type = std::string(http::kTextHtml), .raw = kGarbage};
  else if (!scenario.Answer.is_null())
    reply = json_reply(scenario.Answer);
  else
    reply = peer.answer(incoming);
  // A reply with a content type is sent from raw, where a code put into body would be lost.
  if (!scenario.Code.empty() && reply.content_type.empty())
    peer.force_code(reply.body, scenario.Code, scenario.Msg);
  // Last, so it overrides the peer's status and a "$status" in the answer: 503 here beats a 404
  // there.
  if (scenario.Status != 0) reply.status = scenario.Status;
  return reply;
}

void Simulator::add_control_routes(http::Router& router) {
  router.get("/control/health", [this](http::Context& c) {
    StatusReply reply;
    for (const auto& listener : listeners_) reply.Listeners[listener->info.name] = listener->url;
    if (!passport_address_.empty()) reply.Listeners[kPassportListener] = passport_.url();
    c.json(reply);
  });
  router.get("/control/scenario", [this](http::Context& c) { c.json(scenarios_.list()); });
  router.post("/control/scenario", [this](http::Context& c) {
    try {
      // The whole text is parsed and checked before anything is applied, so a 400 means that no
      // scenario changed.
      apply_scenarios(parse_scenarios(c.body()));
    } catch (const std::exception& e) {  // DecodeError or invalid_argument
      return c.text(e.what(), 400);
    }
    c.json(scenarios_.list());
  });
  router.get("/control/journal", [this](http::Context& c) {
    c.json(journal_.list({.peer = c.query("peer"),
                          .command = c.query("command"),
                          .listener = c.query("listener"),
                          .since = to_int64(c.query("since"))}));
  });
  router.post("/control/reset", [this](http::Context& c) {
    journal_.clear();
    scenarios_.clear();
    // Issued operator tokens survive this; they have a route of their own below.
    for (Peer* peer : peers()) peer->reset();
    passport_.reset();
    c.json(StatusReply{});
  });
  router.post("/control/tokens/expire", [this](http::Context& c) {
    operator_.expire_tokens();
    c.json(StatusReply{});
  });
  router.get("/control/passport", [this](http::Context& c) { c.json(passport_.scenario()); });
  router.post("/control/passport", [this](http::Context& c) {
    PassportScenario scenario;
    if (auto error = c.decode_json(scenario)) return c.text(*error, 400);
    try {
      passport_.set_scenario(scenario);
    } catch (const std::invalid_argument& e) {
      return c.text(e.what(), 400);
    }
    // Answers with what the reader now holds rather than echoing the request.
    c.json(passport_.scenario());
  });
  router.get("/control/prints", [this](http::Context& c) { c.json(device_.prints().list()); });
  router.get("/control/prints/{seq:int}", [this](http::Context& c) {
    const auto image = device_.prints().image(c.int_param("seq"));
    // The same 404 serves for an unknown number, a receipt already pushed out and one without
    // images.
    if (!image) return c.text("no such receipt image", 404);
    // No image type is stored with the receipt, so the first four bytes decide.
    const bool png = image->starts_with("\x89PNG");
    c.bytes(png ? "image/png" : "application/octet-stream", *image);
  });
}

}  // namespace zk::sim
