#include "peers/operator_client.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "core/globals.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "peers/clients.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

// The commands that only read. A command missing here costs a connection; one wrongly here may
// charge a customer twice, so only plain lookups belong: not the identity checks that count
// attempts, nor the checks that reserve a number.
constexpr std::array<std::string_view, 21> kReadOnlyCommands = {
    "card",
    "check-coupon",
    "check-msisdn-user",
    "check-sim",
    "check-user-debt",
    "dealer-check",
    "get-corp-vatname",
    "get-data-package",
    "get-msisdn-reg-price",
    "get-simchange-price",
    "get-sso-result",
    "get-upsell-prod",
    "info",
    "invoice",
    "newnumber-cards",
    "newnumber-products",
    "pukcode",
    "search-lumivo",
    "tivexa-check",
    "tivexa-get-mainpackage",
    "tivexa-get-package-prices",
};

// The command's "cmd"; empty when the bytes are no JSON object naming one.
std::string command_name(std::string_view command) {
  try {
    const Json parsed = parse_first_value(command);
    if (const auto cmd = parsed.find("cmd"); cmd != parsed.end() && cmd->is_string())
      return cmd->get<std::string>();
  } catch (const DecodeError&) {
  }
  return {};
}

bool has_token(const AccessTokenJSON& token) {
  return token != AccessTokenJSON{};
}

using peers::LogTo;

// The token request's failures are only texts, and its reply is a secret: no body is logged.
const peers::ExchangeProfile kTokenExchange = {
    .client = glBckClient,
    .peer = metrics::Peer::Operator,
    .build_log = {{LogTo::Error, "AccessToken generate request ERR {error}"}},
    .transport_log = {{LogTo::Error, "AccessToken send request URL: {url} ERR: {error}"}},
    .status = peers::ErrorKind{},
    .status_log = {{LogTo::Error, "AccessToken response STATUS : {status}"}},
    .status_cause = "access token request answered ",
    .decode_log = {{LogTo::Error, "AccessToken Decode ERR: {error}"}},
    .decode_quotes_secret = true,
};

const peers::ExchangeProfile kCommandExchange = {
    .client = glBckClient,
    .peer = metrics::Peer::Operator,
    .build = {"runtime", "U001"},
    .timeout = {"network", "U003"},
    .transport = {"network", "U002"},
    .status = peers::ErrorKind{"network", "U002"},
    .status_log = {{LogTo::Standard, "Backend Result ERR Http {status}"}},
    .decode = {"json", "U004"},
    .decode_log = {{LogTo::Standard, "Decode Error : {error}"}},
    .success_log = {{LogTo::Debug, "Backend Resp Success : {body} \n"}},
};

// The resend after a 401: a time-out counts as any other transport failure, and the reply is
// read whatever its status.
const peers::ExchangeProfile kResendExchange = [] {
  peers::ExchangeProfile resend = kCommandExchange;
  resend.timeout = resend.transport;
  resend.transport_log = {{LogTo::Standard, "RE Backend Result ERR Http {error}"}};
  resend.status.reset();
  resend.status_log.clear();
  return resend;
}();

// The same exchanges for a reply that holds a secret: its body and the decoder's quote of it stay
// out of the log.
peers::ExchangeProfile Secret(peers::ExchangeProfile profile) {
  profile.success_log.clear();
  profile.decode_quotes_secret = true;
  return profile;
}
const peers::ExchangeProfile kSecretCommandExchange = Secret(kCommandExchange);
const peers::ExchangeProfile kSecretResendExchange = Secret(kResendExchange);

const peers::ExchangeProfile kNumberSearchExchange = {
    .client = glBckClient,
    .peer = metrics::Peer::Operator,
    .build = {"runtime", "U001"},
    .timeout = {"network", "U002"},
    .transport = {"network", "U002"},
    .status_log = {{LogTo::Standard, "Backend Result ERR Http {status}"}},
    .decode = {"json", "U004"},
    .decode_log = {{LogTo::Standard, "Backend Resp: {body}"},
                   {LogTo::Standard, "Decode Error : {error}"}},
    .success_log = {{LogTo::Standard, "Backend Resp Success : {body} \n"}},
};

MaybeFailure fetch_token(AccessTokenJSON& token) {
  const std::string url = peers::operator_url();
  AccessTokenJSON fetched;
  const MaybeError error = peers::Exchange(
      kTokenExchange, url,
      [&] {
        http::ClientRequest request("POST", url);
        request.headers.add("Authorization", "Basic " + ReadRegistry("kioskSettings", "KioskUser"));
        return request;
      },
      fetched);
  if (error) return error->Error;
  glCurrent.set(CurrentOperation{fetched});
  token = fetched;
  return std::nullopt;
}

// The token to send: the cached one, else a fetched one.
MaybeFailure obtain_token(AccessTokenJSON& token) {
  token = glCurrent.get().AccessToken;
  if (has_token(token)) return std::nullopt;
  static std::mutex fetching;
  const std::lock_guard lock(fetching);
  token = glCurrent.get().AccessToken;  // fetched while this request waited
  if (has_token(token)) return std::nullopt;
  return fetch_token(token);
}

// Drops the token the API refused, unless another request has already replaced it.
void forget_token(const AccessTokenJSON& refused) {
  glCurrent.update([&](CurrentOperation& current) {
    if (current.AccessToken == refused) current = CurrentOperation{};
  });
}

http::ClientRequest with_token(const http::ClientRequest& request, const AccessTokenJSON& token) {
  http::ClientRequest authorized = request;
  authorized.headers.add("Authorization", token.TokenType + " " + token.AccessToken);
  return authorized;
}

// The exchanges of a command: the first send, and the one after a refused token.
struct CommandExchange {
  const peers::ExchangeProfile& first;
  const peers::ExchangeProfile& resend;
};

CommandExchange command_exchange(ReplyLog log) {
  if (log == ReplyLog::Secret) return {kSecretCommandExchange, kSecretResendExchange};
  return {kCommandExchange, kResendExchange};
}

// The command's request, without its token; nothing with the build failure in error.
std::optional<http::ClientRequest> build_command(const CommandExchange& exchange,
                                                 const std::string& url, std::string_view command,
                                                 MaybeError& error) {
  return peers::BuildRequest(
      exchange.first,
      [&] {
        http::ClientRequest post = peers::json_request("POST", url, std::string(command));
        post.repeatable = IsReadOnlyOperatorCommand(command_name(command));
        return post;
      },
      error);
}

// After the API refused `refused`: the same request once more with a new token, its reply read
// whatever its status.
MaybeError resend_with_new_token(const CommandExchange& exchange, const std::string& url,
                                 const http::ClientRequest& request, const AccessTokenJSON& refused,
                                 DecodeInto reply) {
  forget_token(refused);
  AccessTokenJSON token;
  if (const MaybeFailure failure = obtain_token(token)) {
    StdLog("RE ACCESS TOKEN ERR %s", failure->c_str());
    return NewAppError("runtime", "U005", *failure);
  }
  http::ClientResponse response;
  if (auto failure = peers::Send(exchange.resend, url, with_token(request, token), response))
    return failure;
  return peers::Read(exchange.resend, url, response, reply);
}

// The text of a form field: strings as they are, anything else as its JSON.
std::string field_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

bool IsReadOnlyOperatorCommand(std::string_view cmd) {
  return std::ranges::find(kReadOnlyCommands, cmd) != kReadOnlyCommands.end();
}

MaybeFailure GetZerovaAccessToken() {
  AccessTokenJSON token;
  return obtain_token(token);
}

MaybeError SendRequestZerovaAPI(std::string_view command, DecodeInto reply, ReplyLog log) {
  const CommandExchange exchange = command_exchange(log);
  const std::string url = peers::operator_url();
  MaybeError error;
  const auto request = build_command(exchange, url, command, error);
  if (!request) return error;
  AccessTokenJSON token;
  if (const MaybeFailure failure = obtain_token(token)) {
    StdLog("ACCESS TOKEN ERR %s", failure->c_str());
    return NewAppError("runtime", "U005", *failure);
  }
  http::ClientResponse response;
  if (auto failure = peers::Send(exchange.first, url, with_token(*request, token), response))
    return failure;
  if (response.code != 401) return peers::Read(exchange.first, url, response, reply);
  return resend_with_new_token(exchange, url, *request, token, reply);
}

void SendRequestZerovaAPILater(const http::Executor& executor, const std::string& command,
                               std::function<void(const ZerovaReply&)> done) {
  const CommandExchange exchange = command_exchange(ReplyLog::Logged);
  const auto blocking = ZerovaReply::Waiting(
      [command](DecodeInto reply) { return SendRequestZerovaAPI(command, reply); });
  const AccessTokenJSON token = glCurrent.get().AccessToken;
  if (!has_token(token)) return done(blocking);
  const std::string url = peers::operator_url();
  MaybeError error;
  const auto request = build_command(exchange, url, command, error);
  if (!request) return done(ZerovaReply::Known([error](DecodeInto) { return error; }));
  const auto started = std::chrono::steady_clock::now();
  glBckClient.send_later(
      with_token(*request, token), executor,
      [exchange, url, request = *request, token, blocking, done,
       started](http::LaterOutcome outcome) {
        peers::Observe(exchange.first, started, outcome);
        if (std::holds_alternative<http::ForSend>(outcome)) return done(blocking);
        if (const auto* failure = std::get_if<http::TransportError>(&outcome)) {
          const AppError error = peers::SendFailure(exchange.first, url, *failure);
          return done(ZerovaReply::Known([error](DecodeInto) { return MaybeError(error); }));
        }
        auto response = std::get<http::ClientResponse>(std::move(outcome));
        if (response.code == 401)
          return done(ZerovaReply::Waiting([=](DecodeInto reply) {
            return resend_with_new_token(exchange, url, request, token, reply);
          }));
        done(ZerovaReply::Known([exchange, url, response = std::move(response)](DecodeInto reply) {
          return peers::Read(exchange.first, url, response, reply);
        }));
      });
}

MaybeError SendPOSTRequestZerova(std::string_view request, DecodeInto reply) {
  StdLog("*** SendPOSTRequestZerova");
  std::map<std::string, Json> members;
  try {
    decode(request, members);
  } catch (const DecodeError& e) {
    LOGError("SendPOSTRequestZerova Unmarshal err  : %s", e.what());
    members.clear();
  }
  http::UrlValues form;
  form.add("site", "zv");
  for (const auto& [name, value] : members) form.add(name, field_text(value));
  const std::string encoded = form.encode();
  peers::print_line("formData : " + encoded);

  const std::string url = peers::number_search_url();
  return peers::Exchange(
      kNumberSearchExchange, url,
      [&] {
        http::ClientRequest post("POST", url, encoded);
        post.headers.add("Content-Type", "application/x-www-form-urlencoded");
        post.repeatable = true;  // a search only reads
        return post;
      },
      reply);
}

}  // namespace zk
