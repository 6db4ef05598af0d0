// The operator API: a token for the configured Basic credential, then JSON commands ({"cmd",
// "id", ...}) with that token, answered from the data file's "commands" table; beside it the
// form-posted free-number search and the page the identity login sends the customer to.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "sim/peer.hpp"

namespace zk::sim {

// Tokens handed out, each valid for the lifetime from its issue. Times come from the caller.
class TokenStore {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit TokenStore(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

  std::chrono::seconds lifetime() const { return lifetime_; }
  std::string issue(TimePoint now);
  bool valid(const std::string& token, TimePoint now) const;
  // Every token issued so far stops being valid (the kiosk must fetch a new one).
  void expire_all();

 private:
  const std::chrono::seconds lifetime_;
  mutable std::mutex mutex_;
  std::map<std::string, TimePoint> expiry_;
};

class OperatorPeer : public Peer {
 public:
  // data: the operator data file; numbers: the free-number data file.
  OperatorPeer(const Json& data, const Json& numbers);

  std::string name() const override { return "operator"; }
  std::vector<RouteSpec> routes() const override;
  std::string command(const http::Request& request) const override;
  Reply answer(const Incoming& incoming) override;
  void force_code(Json& answer, const std::string& code, const std::string& msg) const override;

  void expire_tokens() { tokens_.expire_all(); }

 private:
  Reply token(const Incoming& incoming);
  Reply number_search(const Incoming& incoming) const;
  Reply login_page(const Incoming& incoming) const;
  Reply operator_command(const Incoming& incoming) const;
  bool authorised(const http::Request& request) const;

  const AnswerBook book_;
  const Json numbers_;
  const std::string credential_;  // Base64 of "user:password", as Basic sends it
  const std::string login_page_;
  TokenStore tokens_;
};

}  // namespace zk::sim
