// What the simulator asks of each simulated peer: a name for every request (the command that
// scenarios and the journal key on) and the answer the peer's data gives it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "http/message.hpp"

namespace zk::sim {

// One answer. JSON unless content_type is set, in which case `raw` is sent as it is.
struct Reply {
  int status = 200;
  Json body{};
  std::string content_type{};
  std::string raw{};
};

// A request body or data file as a JSON object; null when it is none (not JSON, nested too deeply,
// or another kind of value).
Json parse_object(std::string_view text);

// An expanded answer template as a reply; a top-level "$status" member gives the HTTP status.
Reply json_reply(Json body);

// A peer's answer templates as its data file holds them (see answers.hpp for the directives).
struct AnswerBook {
  explicit AnswerBook(const Json& data);

  bool has_command(const std::string& name) const { return commands.contains(name); }
  // The template commands[key] (or answers[key]) expanded with vars, as a reply; a missing
  // template answers null, which shows up at once in a test.
  Reply command(const std::string& key, const Json& vars) const;
  Reply answer(const std::string& key, const Json& vars) const;

  const Json commands;   // by command name, and "name:variant" for other outcomes
  const Json answers;    // the peer's answers that are not one command's (errors, refusals)
  const Json fragments;  // shared pieces of answers, for "$use"
};

// A request as the peer sees it.
struct Incoming {
  const http::Request& request;
  std::string command;
  std::string self;  // the listener's own base address, e.g. "http://127.0.0.1:8091"
};

struct RouteSpec {
  std::string method;
  std::string pattern;
};

class Peer {
 public:
  virtual ~Peer() = default;

  virtual std::string name() const = 0;
  virtual std::vector<RouteSpec> routes() const = 0;
  virtual std::string command(const http::Request& request) const = 0;
  virtual Reply answer(const Incoming& incoming) = 0;
  // Puts a result code (and, when not empty, its message) where this peer reports it.
  virtual void force_code(Json& answer, const std::string& code, const std::string& msg) const = 0;
  // Forgets what earlier requests changed (card in the reader, SIMs handed out, ...).
  virtual void reset() {}
};

}  // namespace zk::sim
