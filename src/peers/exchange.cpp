#include "peers/exchange.hpp"

#include <cstdio>

#include "log/log.hpp"

namespace zk::peers {

http::ClientRequest json_request(const std::string& method, const std::string& url,
                                 std::string body) {
  http::ClientRequest request(method, url, std::move(body));
  request.headers.add("Content-Type", "application/json");
  return request;
}

void print_line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::optional<GetFailure> get_json(const std::string& url,
                                   const std::map<std::string, std::string>& query,
                                   const http::Headers& headers, DecodeInto dest) {
  const std::string shown = http::redacted_url(url);
  http::ClientResponse response;
  try {
    http::ClientRequest request = json_request("GET", url);
    if (!query.empty()) {
      http::UrlValues params;
      for (const auto& [key, value] : query) params.add(key, value);
      request.add_query(params);
    }
    for (const auto& [name, value] : headers.fields()) request.headers.add(name, value);
    response = glbBckClient.send(request);
  } catch (const http::RequestError& e) {
    LOGError("Config ERR %s", e.what());
    return GetFailure{GetStage::Build, e.what()};
  } catch (const http::TransportError& e) {
    StdLog("Backend Send ERR %s %s", e.what(), shown.c_str());
    return GetFailure{GetStage::Send, e.what()};
  }
  if (!dest) return std::nullopt;
  if (response.status != "200 OK")
    StdLog("Backend Result ERR Http %s %s", response.status.c_str(), shown.c_str());
  try {
    dest(response.body);
  } catch (const DecodeError& e) {
    StdLog("Fail Backend Result %s %s", shown.c_str(), response.body.c_str());
    StdLog("Fail Decode Problem  %s", e.what());
    return GetFailure{GetStage::Decode, e.what()};
  }
  return std::nullopt;
}

}  // namespace zk::peers
