#include "peers/operator_client.hpp"

#include <map>
#include <mutex>

#include "core/globals.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "peers/clients.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

bool has_token(const AccessTokenJSON& token) {
  return token != AccessTokenJSON{};
}

// A decoder's text without the input it quotes ("; last read: '...'"), which may hold part of a
// token.
std::string without_input(std::string text) {
  if (const auto pos = text.find("; last read:"); pos != std::string::npos) text.erase(pos);
  return text;
}

MaybeFailure fetch_token(AccessTokenJSON& token) {
  const std::string url = peers::operator_url();
  http::ClientResponse response;
  try {
    http::ClientRequest request("POST", url);
    request.headers.add("Authorization", "Basic " + ReadRegistry("kioskSettings", "KioskUser"));
    response = glBckClient.send(request);
  } catch (const http::RequestError& e) {
    LOGError("AccessToken generate request ERR %s", e.what());
    return e.what();
  } catch (const http::TransportError& e) {
    LOGError("AccessToken send request URL: %s ERR: %s", http::redacted_url(url).c_str(), e.what());
    return e.what();
  }
  if (response.status != "200 OK") {
    LOGError("AccessToken response STATUS : %s", response.status.c_str());
    return "access token request answered " + response.status;
  }
  AccessTokenJSON fetched;
  try {
    decode(response.body, fetched);
  } catch (const DecodeError& e) {
    const std::string text = without_input(e.what());
    LOGError("AccessToken Decode ERR: %s", text.c_str());
    return text;
  }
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

// The text of a form field: strings as they are, anything else as its JSON.
std::string field_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

MaybeFailure GetZerovaAccessToken() {
  AccessTokenJSON token;
  return obtain_token(token);
}

MaybeError SendRequestZerovaAPI(std::string_view command, DecodeInto reply) {
  std::optional<http::ClientRequest> request;
  try {
    request.emplace(peers::json_request("POST", peers::operator_url(), std::string(command)));
  } catch (const http::RequestError& e) {
    return NewAppError("runtime", "U001", e.what());
  }
  AccessTokenJSON token;
  if (const MaybeFailure failure = obtain_token(token)) {
    StdLog("ACCESS TOKEN ERR %s", failure->c_str());
    return NewAppError("runtime", "U005", *failure);
  }
  http::ClientResponse response;
  try {
    response = glBckClient.send(with_token(*request, token));
  } catch (const http::TransportError& e) {
    return NewAppError("network", e.timed_out() ? "U003" : "U002", e.what());
  }
  if (response.code == 401) {
    forget_token(token);
    if (const MaybeFailure failure = obtain_token(token)) {
      StdLog("RE ACCESS TOKEN ERR %s", failure->c_str());
      return NewAppError("runtime", "U005", *failure);
    }
    try {
      response = glBckClient.send(with_token(*request, token));
    } catch (const http::TransportError& e) {
      StdLog("RE Backend Result ERR Http %s", e.what());
      return NewAppError("network", "U002", e.what());
    }
  } else if (response.code != 200) {
    StdLog("Backend Result ERR Http %s", response.status.c_str());
    return NewAppError("network", "U002", "status " + response.status);
  }
  try {
    reply(response.body);
  } catch (const DecodeError& e) {
    StdLog("Decode Error : %s", e.what());
    return NewAppError("json", "U004", e.what());
  }
  LOGDebug("Backend Resp Success : %s \n", response.body.c_str());
  return std::nullopt;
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

  http::ClientResponse response;
  try {
    http::ClientRequest post("POST", peers::number_search_url(), encoded);
    post.headers.add("Content-Type", "application/x-www-form-urlencoded");
    response = glBckClient.send(post);
  } catch (const http::RequestError& e) {
    return NewAppError("runtime", "U001", e.what());
  } catch (const http::TransportError& e) {
    return NewAppError("network", "U002", e.what());
  }
  if (response.code != 200) StdLog("Backend Result ERR Http %s", response.status.c_str());
  try {
    reply(response.body);
  } catch (const DecodeError& e) {
    StdLog("Backend Resp: %s", response.body.c_str());
    StdLog("Decode Error : %s", e.what());
    return NewAppError("json", "U004", e.what());
  }
  StdLog("Backend Resp Success : %s \n", response.body.c_str());
  return std::nullopt;
}

}  // namespace zk
