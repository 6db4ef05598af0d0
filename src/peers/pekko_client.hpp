// The Pekko wallet's payment-request API: create a payment request, then read its status.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "peers/exchange.hpp"

namespace zk {

// POSTs the serialised GetPekkoRequest to the payment-request address with the API token and the
// API key (read from the settings for each request) and decodes the reply into `reply`.
//   build failure: "runtime"/U001; time-out: "network"/U003; other transport failure or status
//   other than 200: "network"/U002; reply not JSON for the record: "json"/U004.
MaybeError SendRequestPEKKOAPI(std::string_view body, DecodeInto reply);

// GETs the status address with query (the caller passes requestId) and the status credentials.
// When reply is set, the body is decoded into it whatever the HTTP status; Pekko's own statusCode
// is left to the caller.
//   build failure: "json"/U001; transport failure or reply not JSON: "json"/U004.
MaybeError GetRequestPEKKOBackend(const std::map<std::string, std::string>& query,
                                  DecodeInto reply = {});

}  // namespace zk
