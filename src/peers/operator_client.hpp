// The operator API: JSON commands POSTed to one address with a cached access token, and the
// form-encoded number search.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_error.hpp"
#include "peers/exchange.hpp"

namespace zk {

// Makes sure glCurrent holds a token: the cached one, else one fetched with the KioskUser
// credential. Token fetches are serialised; requests that wait take the fetched token.
MaybeFailure GetZerovaAccessToken();

// POSTs the serialised command with the token and decodes the reply into `reply`. A reply whose
// "code" is not "000" is a normal result. A 401 drops the token, fetches a new one and sends the
// same bytes once more.
//   build failure: "runtime"/U001; no token: "runtime"/U005; time-out: "network"/U003; other
//   transport failure or status other than 200 (401 handled as above): "network"/U002; reply
//   not JSON for the record: "json"/U004.
// A reply that carries a secret (a PUK code) is never written to a log, not even in part.
enum class ReplyLog { Logged, Secret };
MaybeError SendRequestZerovaAPI(std::string_view command, DecodeInto reply,
                                ReplyLog log = ReplyLog::Logged);

// What a command sent with SendRequestZerovaAPILater came to.
class ZerovaReply {
 public:
  using Finish = std::function<MaybeError(DecodeInto reply)>;
  // Known: the exchange is over, and finishing it only reads the reply.
  static ZerovaReply Known(Finish finish) { return {std::move(finish), false}; }
  // Waiting: the rest of the exchange waits on the network (a token to fetch, a refused one to
  // renew, a request for the blocking client), so finish it where a thread may wait.
  static ZerovaReply Waiting(Finish finish) { return {std::move(finish), true}; }

  bool waits() const { return waits_; }
  // What SendRequestZerovaAPI returns for the command, its reply decoded into `reply`.
  MaybeError finish(DecodeInto reply) const { return finish_(reply); }

 private:
  ZerovaReply(Finish finish, bool waits) : finish_(std::move(finish)), waits_(waits) {}
  Finish finish_;
  bool waits_;
};

// SendRequestZerovaAPI for a command whose reply is logged, without a thread waiting for the
// operator: with a cached token, a read-only command goes out on `executor`'s loop and `done`
// gets the reply there. Otherwise (no token yet, a command that changes state, an address a kept
// connection cannot reach) `done` gets a reply that waits, within this call.
void SendRequestZerovaAPILater(const http::Executor& executor, const std::string& command,
                               std::function<void(const ZerovaReply&)> done);

// Whether the operator command `cmd` only reads (a lookup, list, price or check), so that the
// operator may get it twice without harm and it may go on a reused connection. Every other command
// changes state and has a connection of its own: it reaches the operator at most once.
bool IsReadOnlyOperatorCommand(std::string_view cmd);

// The number search: the members of the JSON object `request` (strings) as an HTML form, after
// site=zv, POSTed to the number-search address without a token.
//   build failure: "runtime"/U001; any transport failure: "network"/U002; reply not JSON for the
//   record: "json"/U004.
MaybeError SendPOSTRequestZerova(std::string_view request, DecodeInto reply);

}  // namespace zk
