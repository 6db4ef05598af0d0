/*
 * Sends two kinds of request to the wallet service, each with a Basic Authorization header and an
 * api_key header. The POST runs through Exchange with its own profile and fails on any status
 * other than 200. The GET uses the shared get_json, which decodes the body whatever the status, so
 * its caller must judge the reply's content.
 */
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
  using peers::LogTo;
  // A status other than 200 gives the same error as a failed connection, and reply is then not
  // decoded; only a time-out has its own code, U003.
  static const peers::ExchangeProfile kPekko = {
      .client = glBckClient,
      .peer = metrics::Peer::Wallet,
      .build = {"runtime", "U001"},
      .timeout = {"network", "U003"},
      .transport = {"network", "U002"},
      .status = peers::ErrorKind{"network", "U002"},
      .status_log = {{LogTo::Console, "res    {status} {body}"},
                     {LogTo::Standard, "Backend Result ERR Http {status}"}},
      .decode = {"json", "U004"},
      .decode_log = {{LogTo::Standard, "Decode Error : {error}"}},
      .success_log = {{LogTo::Debug, "Backend Resp Success : {body} \n"}},
  };
  const std::string url = peers::pekko_request_url();
  return peers::Exchange(
      kPekko, url,
      [&] {
        http::ClientRequest request = peers::json_request("POST", url, std::string(body));
        // The token is sent as stored, with no encoding here, unlike the user and password of the
        // status call.
        request.headers.add("Authorization", "Basic " + Startup()->APIToken);
        request.headers.add("api_key", ReadRegistry(kSection, "PekkoAPIKey"));
        return request;
      },
      reply);
}

MaybeError GetRequestPEKKOBackend(const std::map<std::string, std::string>& query,
                                  DecodeInto reply) {
  // The status API has credentials of its own, kept in the settings like the others.
  const std::string user = ReadRegistry(kSection, kPekkoStatusUser);
  const std::string password = ReadRegistry(kSection, kPekkoStatusPassword);
  http::Headers headers;
  // Basic credentials are the Base64 of user and password joined by a colon: "a" and "b" give
  // "a:b", sent as "YTpi". The user name must therefore contain no colon.
  headers.add("Authorization", "Basic " + Base64Encode(user + ":" + password));
  headers.add("api_key", ReadRegistry(kSection, kPekkoStatusAPIKey));
  return peers::get_json(metrics::Peer::Wallet, peers::pekko_status_url(), query, headers, reply);
}

}  // namespace zk
