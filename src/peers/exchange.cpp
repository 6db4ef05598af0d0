/*
 * Runs one request to a peer as a fixed chain of steps, with a profile deciding which log lines
 * and which error each step yields. Exchange drives the whole chain: BuildRequest, then Send, then
 * Read, stopping at the first failure. Send reports every outcome to Observe before judging it, so
 * failed sends are counted too. Log text passes through Fill, which takes each placeholder from a
 * LogValues made for that one call. The steps share no mutable state, so a client can also call
 * them singly, in the same order.
 */
#include "peers/exchange.hpp"

#include <cstdio>

#include "core/card_number.hpp"
#include "core/control_chars.hpp"
#include "log/log.hpp"

namespace zk::peers {
namespace {

// What the placeholders of a step's lines stand for.
struct LogValues {
  // Views only: the strings behind them must outlive the Write call that gets them. A field left
  // unset is empty, so its placeholder vanishes from the line.
  std::string_view url = {};
  std::string_view status = {};
  std::string_view error = {};
  std::string_view body = {};
};

// Logs and pages never see a card number or holder.
std::string Value(std::string_view name, const LogValues& values) {
  if (name == "url") return http::redacted_url(std::string(values.url));
  if (name == "status") return std::string(values.status);
  if (name == "error") return MaskCardData(values.error);
  if (name == "body") return MaskCardData(values.body);
  // An unknown name goes back in its braces, so a mistyped placeholder shows in the log as
  // written.
  return "{" + std::string(name) + "}";
}

// Replaces the placeholders from left to right. In "Decode Error : {error}" the braces are at 15
// and 21, so the name is the 5 characters from 16. Inserted values are not scanned again, so
// braces in a JSON body stay as they are.
std::string Fill(std::string_view text, const LogValues& values) {
  std::string filled;
  while (!text.empty()) {
    const auto open = text.find('{');
    const auto close = text.find('}', open);
    // Without a complete pair left, the rest of the text is copied unchanged after the loop.
    if (open == std::string_view::npos || close == std::string_view::npos) break;
    filled += text.substr(0, open);
    filled += Value(text.substr(open + 1, close - open - 1), values);
    text.remove_prefix(close + 1);
  }
  return filled + std::string(text);
}

void Write(const LogLines& lines, const LogValues& values) {
  for (const LogLine& line : lines) {
    if (line.to == LogTo::Debug && !DebugLogged()) continue;  // masking a body for nothing
    const std::string text = Fill(line.text, values);
    switch (line.to) {
      case LogTo::Standard:
        // The text goes in as an argument, not as the format, because a body or URL may contain
        // percent signs.
        StdLog("%s", text.c_str());
        break;
      case LogTo::Debug:
        LOGDebug("%s", text.c_str());
        break;
      case LogTo::Info:
        LOGInfo("%s", text.c_str());
        break;
      case LogTo::Error:
        LOGError("%s", text.c_str());
        break;
      case LogTo::Console:
        print_line(text);
        break;
    }
  }
}

// Copies the profile's views into strings, so the error does not depend on the profile's lifetime.
AppError Failure(const ErrorKind& kind, std::string cause) {
  return NewAppError(std::string(kind.type), std::string(kind.code), std::move(cause));
}

// The blocking send, its failure as a value.
http::LaterOutcome SendNow(const http::HttpClient& client, const http::ClientRequest& request) {
  // Only TransportError becomes a value here; any other exception passes through to the caller.
  try {
    return client.send(request);
  } catch (const http::TransportError& e) {
    return e;
  }
}

// A decoder's text without the input it quotes ("; last read: '...'").
std::string WithoutInput(std::string text) {
  // The quote runs to the end of the text, so all from the marker on is dropped: "invalid literal;
  // last read: 'abc'" becomes "invalid literal". A text without the marker stays whole.
  if (const auto pos = text.find("; last read:"); pos != std::string::npos) text.erase(pos);
  return text;
}

}  // namespace

std::optional<http::ClientRequest> BuildRequest(const ExchangeProfile& profile,
                                                const RequestBuilder& build, MaybeError& error) {
  try {
    return build();
  } catch (const http::RequestError& e) {
    Write(profile.build_log, {.error = e.what()});
    error = Failure(profile.build, e.what());
    return std::nullopt;
  }
}

MaybeError Send(const ExchangeProfile& profile, const std::string& url,
                const http::ClientRequest& request, http::ClientResponse& response) {
  const auto started = std::chrono::steady_clock::now();
  http::LaterOutcome outcome = SendNow(profile.client, request);
  // Must come before the response is moved out below, since Observe reads its code.
  Observe(profile, started, outcome);
  if (const auto* failure = std::get_if<http::TransportError>(&outcome))
    return SendFailure(profile, url, *failure);
  response = std::get<http::ClientResponse>(std::move(outcome));
  return std::nullopt;
}

// Judges the transport step alone: a 200 whose body later fails to decode still counts as Ok, and
// a 404 counts as Status even when the profile lets its body be read.
void Observe(const ExchangeProfile& profile, std::chrono::steady_clock::time_point started,
             const http::LaterOutcome& outcome) {
  using metrics::ExchangeResult;
  ExchangeResult result = ExchangeResult::Ok;
  if (const auto* failure = std::get_if<http::TransportError>(&outcome))
    result = failure->timed_out() ? ExchangeResult::Timeout : ExchangeResult::Error;
  else if (const auto* answer = std::get_if<http::ClientResponse>(&outcome))
    result = answer->code == 200 ? ExchangeResult::Ok : ExchangeResult::Status;
  else
    return;  // handed back to send(), which counts it
  metrics::ObserveExchange(profile.peer, result, std::chrono::steady_clock::now() - started);
}

AppError SendFailure(const ExchangeProfile& profile, const std::string& url,
                     const http::TransportError& failure) {
  Write(profile.transport_log, {.url = url, .error = failure.what()});
  // The log lines are the same for both cases; only the returned error tells a time-out from other
  // failures.
  return Failure(failure.timed_out() ? profile.timeout : profile.transport, failure.what());
}

MaybeError Read(const ExchangeProfile& profile, const std::string& url,
                const http::ClientResponse& response, DecodeInto reply) {
  if (response.code != 200) {
    Write(profile.status_log, {.url = url, .status = response.status, .body = response.body});
    // With no status error set, control falls through and the body of a 404, say, is decoded like
    // that of a 200.
    if (profile.status)
      return Failure(*profile.status, std::string(profile.status_cause) + response.status);
  }
  try {
    reply(response.body);
  } catch (const DecodeError& e) {
    // The shortened text serves both the log and the returned error. The flag does not touch the
    // body, so a profile for secret replies must also keep {body} out of its lines.
    const std::string text = profile.decode_quotes_secret ? WithoutInput(e.what()) : e.what();
    Write(profile.decode_log, {.url = url, .error = text, .body = response.body});
    return Failure(profile.decode, text);
  }
  Write(profile.success_log, {.url = url, .body = response.body});
  return std::nullopt;
}

MaybeError Exchange(const ExchangeProfile& profile, const std::string& url,
                    const RequestBuilder& build, DecodeInto reply) {
  MaybeError error;
  const auto request = BuildRequest(profile, build, error);
  // An empty request means BuildRequest has already logged the failure and filled in error.
  if (!request) return error;
  http::ClientResponse response;
  if (auto failure = Send(profile, url, *request, response)) return failure;
  // Without a target, neither the status nor the body is looked at or logged, though Send has
  // already counted the exchange.
  if (!reply) return std::nullopt;
  return Read(profile, url, response, reply);
}

http::ClientRequest json_request(const std::string& method, const std::string& url,
                                 std::string body) {
  http::ClientRequest request(method, url, std::move(body));
  request.headers.add("Content-Type", "application/json");
  return request;
}

void print_line(const std::string& text) {
  std::printf("%s\n", EscapeControlChars(text, EntryLayout::items).c_str());
  // Standard output is usually block-buffered when sent to a file or pipe; without the flush a
  // line could appear late.
  std::fflush(stdout);
}

MaybeError get_json(metrics::Peer peer, const std::string& url,
                    const std::map<std::string, std::string>& query, const http::Headers& headers,
                    DecodeInto dest) {
  // Every GET fails and logs alike; only the peer whose figures it counts in is the caller's.
  static const ExchangeProfile kGet = {
      .client = glbBckClient,
      .peer = metrics::Peer::Update,
      .build = {"json", "U001"},
      .build_log = {{LogTo::Error, "Config ERR {error}"}},
      .timeout = {"json", "U004"},
      .transport = {"json", "U004"},
      .transport_log = {{LogTo::Standard, "Backend Send ERR {error} {url}"}},
      .status_log = {{LogTo::Standard, "Backend Result ERR Http {status} {url}"}},
      .decode = {"json", "U004"},
      .decode_log = {{LogTo::Standard, "Fail Backend Result {url} {body}"},
                     {LogTo::Standard, "Fail Decode Problem  {error}"}},
  };
  // The static profile is shared by all calls, so the peer is set on a copy.
  ExchangeProfile get = kGet;
  get.peer = peer;
  return Exchange(
      get, url,
      [&] {
        // The lambda captures by reference, which holds because Exchange calls it before
        // returning.
        http::ClientRequest request = json_request("GET", url);
        if (!query.empty()) {
          http::UrlValues params;
          for (const auto& [key, value] : query) params.add(key, value);
          request.add_query(params);
        }
        for (const auto& [name, value] : headers.fields()) request.headers.add(name, value);
        return request;
      },
      dest);
}

}  // namespace zk::peers
