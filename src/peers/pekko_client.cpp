#include "peers/pekko_client.hpp"

#include "core/base64.hpp"
#include "core/globals.hpp"
#include "log/log.hpp"
#include "peers/addresses.hpp"
#include "peers/clients.hpp"
#include "settings/kiosk_settings.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

constexpr const char* kSection = "kioskSettings";

}  // namespace

MaybeError SendRequestPEKKOAPI(std::string_view body, DecodeInto reply) {
  http::ClientResponse response;
  try {
    http::ClientRequest request =
        peers::json_request("POST", peers::pekko_request_url(), std::string(body));
    request.headers.add("Authorization", "Basic " + glAPIToken.get());
    request.headers.add("api_key", ReadRegistry(kSection, "PekkoAPIKey"));
    response = glBckClient.send(request);
  } catch (const http::RequestError& e) {
    return NewAppError("runtime", "U001", e.what());
  } catch (const http::TransportError& e) {
    return NewAppError("network", e.timed_out() ? "U003" : "U002", e.what());
  }
  if (response.code != 200) {
    peers::print_line("res    " + response.status + " " + response.body);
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

MaybeError GetRequestPEKKOBackend(const std::map<std::string, std::string>& query,
                                  DecodeInto reply) {
  // The status API has credentials of its own, kept in the settings like the others.
  const std::string user = ReadRegistry(kSection, kPekkoStatusUser);
  const std::string password = ReadRegistry(kSection, kPekkoStatusPassword);
  http::Headers headers;
  headers.add("Authorization", "Basic " + Base64Encode(user + ":" + password));
  headers.add("api_key", ReadRegistry(kSection, kPekkoStatusAPIKey));
  const auto failure = peers::get_json(peers::pekko_status_url(), query, headers, reply);
  if (!failure) return std::nullopt;
  return NewAppError("json", failure->stage == peers::GetStage::Build ? "U001" : "U004",
                     failure->text);
}

}  // namespace zk
