// Keeps a server meant for the browser on its own machine to that browser. Any site the browser
// opens can make it send requests here: under a name of the site's own that resolves to a
// loopback address (DNS rebinding), or as a cross-site form post or fetch. Such requests show in
// their headers: the Host is none of ours, or the Origin is not the Host's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace zk::http {

class HostGuard {
 public:
  // Ours: localhost, 127.0.0.0/8, [::1], and the host of the listen address ("host:port").
  // Throws ListenError for a listen address without a port.
  explicit HostGuard(const std::string& listen);

  // 403 for a request that may not go on, 400 for one with two Host or two Origin fields;
  // nothing for one that may.
  std::optional<Response> operator()(const Request& request) const;

 private:
  // A Host header's host is one of ours (a missing or malformed one is not).
  bool is_ours(std::string_view host_header) const;

  std::string listen_host_;
};

}  // namespace zk::http
