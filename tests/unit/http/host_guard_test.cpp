/*
 * Checks which Host and Origin headers a guard lets through and which it answers with 403. The
 * guard is built from a listen address and then called with a request; verdict turns its optional
 * response into a plain number, so the tables can pair headers with a status.
 */
#include "http/host_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/server.hpp"

namespace zk::http {
namespace {

// The status a guard answers a request with these headers: 0 when it lets the request go on.
int verdict(const HostGuard& guard, const std::optional<std::string>& host,
            const std::optional<std::string>& origin = std::nullopt) {
  // A missing header and an empty one are different inputs: nullopt adds nothing, while an empty
  // string adds a header without a value. An absent Origin passes, but an empty one is refused.
  Headers headers;
  if (host) headers.add("Host", *host);
  if (origin) headers.add("Origin", *origin);
  const auto refusal = guard(make_request("POST", "/ajax/set-locale", std::move(headers), {}));
  return refusal ? refusal->status : 0;
}

TEST(HostGuard, LetsInLoopbackNamesAndTheListenHostOnly) {
  const HostGuard guard("192.0.2.7:8080");
  const struct {
    std::optional<std::string> host;
    int status;
  } cases[] = {
      {"localhost", 0},
      {"LOCALHOST:8080", 0},
      {"127.0.0.1", 0},
      {"127.0.0.1:8080", 0},
      {"127.255.0.9:1", 0},
      {"[::1]", 0},
      {"[::1]:8080", 0},
      {"192.0.2.7:8080", 0},  // the listen address
      {"192.0.2.7", 0},
      {"192.0.2.8:8080", 403},
      {"evil.example", 403},
      {"localhost.evil.example", 403},
      {"127.0.0.1.evil.example", 403},
      {"128.0.0.1", 403},
      {"0.0.0.0:8080", 403},
      {"::1", 403},  // an IPv6 host without brackets is no host
      {"[::1", 403},
      {"[::2]:8080", 403},
      {"localhost:", 403},
      {"localhost:80a", 403},
      {"localhost:80:80", 403},
      {"", 403},
      {std::nullopt, 403},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(guard, c.host), c.status) << c.host.value_or("-");
}

TEST(HostGuard, TheListenHostMayBeAWildcardOrIPv6) {
  EXPECT_EQ(verdict(HostGuard("0.0.0.0:8080"), "0.0.0.0:8080"), 0);
  // Listening on the wildcard does not open the guard to the machine's other addresses.
  EXPECT_EQ(verdict(HostGuard("0.0.0.0:8080"), "192.0.2.7:8080"), 403);
  EXPECT_EQ(verdict(HostGuard("[2001:db8::7]:8080"), "[2001:db8::7]:8080"), 0);
  // The constructor itself throws, before there is a request to check.
  EXPECT_THROW(HostGuard("localhost"), ListenError);
}

TEST(HostGuard, AnOriginMustBeThePageOfTheSameHost) {
  const HostGuard guard("127.0.0.1:8080");
  const struct {
    std::string host;
    std::string origin;
    int status;
  } cases[] = {
      {"127.0.0.1:8080", "http://127.0.0.1:8080", 0},
      {"localhost:8080", "HTTP://LOCALHOST:8080", 0},
      {"127.0.0.1:8080", "http://localhost:8080", 403},
      {"127.0.0.1:8080", "http://127.0.0.1:8081", 403},
      {"127.0.0.1:8080", "https://127.0.0.1:8080", 403},
      {"127.0.0.1:8080", "http://127.0.0.1:8080/", 403},
      {"127.0.0.1:8080", "http://evil.example", 403},
      {"127.0.0.1:8080", "null", 403},
      {"127.0.0.1:8080", "", 403},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verdict(guard, c.host, c.origin), c.status) << c.host << " from " << c.origin;
  EXPECT_EQ(verdict(guard, "127.0.0.1:8080"), 0) << "no Origin: not sent by a page of another site";
}

}  // namespace
}  // namespace zk::http
