// A page request relayed to the operator API as one command: the body read into the command
// record, its "cmd" and transaction reference set, the operator's answer decoded for the handler
// to answer (adjusted or as it came).
#pragma once

#include "core/app_error.hpp"
#include "core/db_ref.hpp"
#include "core/record.hpp"
#include "http/context.hpp"
#include "kiosk/endpoint.hpp"
#include "peers/exchange.hpp"
#include "peers/operator_client.hpp"

namespace zk {

// What becomes of the page's "id" (the transaction reference) before the command goes out.
enum class IdRule {
  AsSent,        // sent as the page gave it, also when empty
  DefaultToNow,  // a new reference when the page sent none
  AlwaysNew,     // always a new reference
};

// Reads the page's body into `command` and sets its Cmd and Id. A body that does not decode is
// answered with the error form (U001) and false is returned.
template <class Command>
bool ReadOperatorCommand(http::Context& c, Command& command, const char* cmd, IdRule rule) {
  if (auto error = c.decode_json(command)) {
    AnswerBodyError(c, *error);
    return false;
  }
  command.Cmd = cmd;
  if (rule == IdRule::AlwaysNew || (rule == IdRule::DefaultToNow && command.Id.empty()))
    command.Id = NewDbRefNo();
  return true;
}

// Answers a failed exchange with its error form; true when it did not fail.
inline bool Succeeded(http::Context& c, const MaybeError& error) {
  if (error) c.json(AppErrorToJSON(*error));
  return !error;
}

// Sends the command and decodes the answer. A client failure is answered with its error form and
// false is returned.
template <class Command>
bool SendOperatorCommand(http::Context& c, const Command& command, DecodeInto answer) {
  return Succeeded(c, SendRequestZerovaAPI(encode(command).dump(), answer));
}

// The plain relay: the operator's answer goes to the page as it came.
template <class Command, class Answer>
void RelayOperatorCommand(http::Context& c, const char* cmd, IdRule rule) {
  Command command;
  Answer answer;
  if (ReadOperatorCommand(c, command, cmd, rule) && SendOperatorCommand(c, command, answer))
    c.json(answer);
}

// The plain relay of a command that only reads, with no thread waiting for the operator: the
// request is answered when the reply arrives on the I/O loop, and only what must wait (a token to
// fetch) goes to a worker. Its route may run on the I/O thread.
template <class Command, class Answer>
void RelayOperatorLookup(http::Context& c, const char* cmd, IdRule rule) {
  Command command;
  if (!ReadOperatorCommand(c, command, cmd, rule)) return;
  const http::Deferred later = c.defer();
  SendRequestZerovaAPILater(later.executor(), encode(command).dump(),
                            [later](const ZerovaReply& reply) {
                              const auto relay = [reply](http::Context& c) {
                                Answer answer;
                                if (Succeeded(c, reply.finish(answer))) c.json(answer);
                              };
                              if (reply.waits()) return later.answer_on_worker(relay);
                              later.answer(relay);
                            });
}

}  // namespace zk
