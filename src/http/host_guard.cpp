#include "http/host_guard.hpp"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

#include "http/replies.hpp"
#include "http/server.hpp"

namespace zk::http {

namespace {

constexpr std::string_view kLocalhost = "localhost";

bool is_port(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host of "host", "host:port", "[v6]" or "[v6]:port", brackets removed; nothing when the
// header has none of these forms.
std::optional<std::string_view> host_of(std::string_view header) {
  std::string_view host = header;
  std::string_view rest;
  if (header.starts_with('[')) {
    const auto close = header.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = header.substr(1, close - 1);
    rest = header.substr(close + 1);
  } else if (const auto colon = header.find(':'); colon != std::string_view::npos) {
    host = header.substr(0, colon);
    rest = header.substr(colon);
  }
  if (host.empty() || (!rest.empty() && !(rest.starts_with(':') && is_port(rest.substr(1)))))
    return std::nullopt;
  return host;
}

bool is_loopback_address(std::string_view host) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

}  // namespace

HostGuard::HostGuard(const std::string& listen)
    : listen_host_(split_listen_address(listen).first) {}

bool HostGuard::is_ours(std::string_view host_header) const {
  const auto host = host_of(host_header);
  return host &&
         (iequals(*host, kLocalhost) || iequals(*host, listen_host_) || is_loopback_address(*host));
}

std::optional<Response> HostGuard::operator()(const Request& request) const {
  // Two of either leave open which one a check and a handler each read.
  if (request.headers.count("Host") > 1) return bad_request("Duplicate Host header");
  if (request.headers.count("Origin") > 1) return bad_request("Duplicate Origin header");
  const std::string host = request.headers.get("Host");
  if (!is_ours(host)) return forbidden("Host not allowed");
  // A browser names the page that sent the request; only our own pages may.
  if (request.headers.contains("Origin") &&
      !iequals(request.headers.get("Origin"), "http://" + host))
    return forbidden("Cross-origin request refused");
  return std::nullopt;
}

}  // namespace zk::http
