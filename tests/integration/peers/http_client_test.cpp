// The outbound HTTP layer against a local fake peer.
#include "http/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>
#include <boost/asio/io_context.hpp>

#include "fake_peer.hpp"
#include "http/io_executor.hpp"
#include "peers/clients.hpp"

namespace zk::http {
namespace {

using fake::FakePeer;
using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  FakePeer peer;
  HttpClient client{5s, "ZK_TEST_UNSET_TIMEOUT"};
};

TEST_F(HttpClientTest, StatusKeepsThePeersReasonOrTakesTheStandardOne) {
  struct Case {
    int status;
    std::string reason;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {200, "OK", "200 OK"},
      {200, "", "200 OK"},
      {200, "Okay", "200 Okay"},
      {404, "Not Found", "404 Not Found"},
      {500, "", "500 Internal Server Error"},
      {299, "", "299"},
  };
  for (const auto& c : cases) {
    fake::Reply reply;
    reply.status = c.status;
    reply.reason = c.reason;
    peer.always(reply);
    const ClientResponse response = client.send(ClientRequest("GET", peer.url("/")));
    EXPECT_EQ(response.status, c.expected) << c.status << " '" << c.reason << "'";
    EXPECT_EQ(response.code, c.status);
  }
}

TEST_F(HttpClientTest, ReadsTheWholeBody) {
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  peer.always(fake::json(200, big));
  EXPECT_EQ(client.send(ClientRequest("GET", peer.url("/big"))).body, big);
}

TEST_F(HttpClientTest, ABodyOverTheRequestsLimitFailsTheExchange) {
  peer.always(fake::json(200, std::string(1000, 'x')));
  ClientRequest request("GET", peer.url("/build"));
  request.body_limit = 1000;
  EXPECT_EQ(client.send(request).body.size(), 1000u);
  request.body_limit = 999;
  try {
    client.send(request);
    ADD_FAILURE() << "a body over the limit was taken";
  } catch (const TransportError& e) {
    EXPECT_FALSE(e.timed_out());
    EXPECT_NE(std::string(e.what()).find("reply body over 999 bytes"), std::string::npos)
        << e.what();
  }
  // The limit belongs to that request: the next one on the same connection takes any length.
  EXPECT_EQ(client.send(ClientRequest("GET", peer.url("/build"))).body.size(), 1000u);
}

// gzip of `size` zero bytes: a few kilobytes that inflate to any size.
std::string GzipOfZeros(std::size_t size) {
  z_stream stream{};
  // 15 window bits, plus 16 for the gzip wrapper.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY),
            Z_OK);
  const std::string zeros(1024 * 1024, '\0');
  std::string out;
  char chunk[64 * 1024];
  for (std::size_t left = size; left > 0 || stream.avail_in > 0;) {
    if (stream.avail_in == 0) {
      const std::size_t take = std::min(left, zeros.size());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      stream.avail_in = static_cast<uInt>(take);
      left -= take;
    }
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(chunk);
      stream.avail_out = sizeof chunk;
      deflate(&stream, flush);
      out.append(chunk, sizeof chunk - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

// Without a limit of its own, a request takes the client's, on every path a reply may come by.
TEST(ClientLimitTest, RequestsWithoutALimitTakeTheClients) {
  FakePeer peer;
  const HttpClient client{5s, "ZK_TEST_UNSET_TIMEOUT", {.body_limit = 999}};
  peer.always(fake::json(200, std::string(1000, 'x')));
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    ClientRequest request(method, peer.url("/big"));
    EXPECT_THROW(client.send(request), TransportError);
    request.body_limit = 1000;  // its own
    EXPECT_EQ(client.send(request).body.size(), 1000u);
  }
  boost::asio::io_context loop;
  std::optional<LaterOutcome> outcome;
  client.send_later(ClientRequest("GET", peer.url("/big")), Executor{loop.get_executor()},
                    [&](LaterOutcome o) { outcome = std::move(o); });
  loop.run();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<TransportError>(*outcome));
}

// A small compressed reply that inflates far beyond the limit fails once the inflated bytes pass
// it; a client that takes no gzip does not ask for it, and does not inflate it. (Kept connections,
// which lookups take, never ask for gzip.)
TEST(ClientLimitTest, GzipIsCountedInflatedAndAskedForOnlyWhereWanted) {
  FakePeer peer;
  fake::Reply bomb = fake::json(200, GzipOfZeros(256 * 1024 * 1024));
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  peer.always(bomb);
  ASSERT_LT(bomb.body.size(), 1024u * 1024);

  const HttpClient gzip{
      5s, "ZK_TEST_UNSET_TIMEOUT", {.body_limit = 1024 * 1024, .accept_gzip = true}};
  try {
    gzip.send(ClientRequest("POST", peer.url("/bomb")));
    ADD_FAILURE() << "the inflated reply was taken";
  } catch (const TransportError& e) {
    EXPECT_NE(std::string(e.what()).find("reply body over 1048576 bytes"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(peer.requests().back().header("Accept-Encoding"), "gzip");

  const HttpClient plain{5s, "ZK_TEST_UNSET_TIMEOUT", {.body_limit = 1024 * 1024}};
  EXPECT_EQ(plain.send(ClientRequest("POST", peer.url("/bomb"))).body, bomb.body) << "not inflated";
  EXPECT_FALSE(peer.requests().back().has_header("Accept-Encoding"));
}

// The process's clients: none takes a reply of any length.
TEST(ClientLimitTest, ThePeerClientsHaveLimits) {
  FakePeer peer;
  peer.always(fake::json(200, std::string(9 * 1024 * 1024, 'x')));
  for (const HttpClient* client : {&glHlvClient, &glBckClient, &glbBckClient})
    for (const char* method : {"GET", "POST"})
      EXPECT_THROW(client->send(ClientRequest(method, peer.url("/big"))), TransportError) << method;
}

// A header that arrives before its body is measured against the limit on its own.
TEST_F(HttpClientTest, TheLimitHoldsWhenTheHeaderComesAlone) {
  fake::Reply split = fake::json(200, std::string(1000, 'x'));
  split.body_delay = 20ms;
  peer.always(split);
  EXPECT_EQ(client.send(ClientRequest("GET", peer.url("/any"))).body.size(), 1000u);
  ClientRequest limited("GET", peer.url("/limited"));
  limited.body_limit = 999;
  EXPECT_THROW(client.send(limited), TransportError);
}

TEST_F(HttpClientTest, TellsTimeOutApartFromOtherFailures) {
  client.set_timeout(100ms);
  peer.always(fake::stall());
  try {
    client.send(ClientRequest("POST", peer.url("/"), "{}"));
    FAIL() << "no time-out";
  } catch (const TransportError& e) {
    EXPECT_TRUE(e.timed_out()) << e.what();
  }

  for (const std::string& url : {fake::refused_url(), peer.url("/")}) {
    peer.always(fake::drop());
    try {
      client.send(ClientRequest("POST", url, "{}"));
      FAIL() << "no failure for " << url;
    } catch (const TransportError& e) {
      EXPECT_FALSE(e.timed_out()) << e.what();
    }
  }
}

TEST_F(HttpClientTest, ReusesTheConnection) {
  for (int i = 0; i < 3; ++i) client.send(ClientRequest("GET", peer.url("/")));
  EXPECT_EQ(peer.connections(), 1);
}

// A peer that closes a reused connection after reading a request may have acted on it (charged a
// card): libcurl would send the request again on a new connection, so a POST never reuses one.
TEST_F(HttpClientTest, SendsAPostAtMostOnce) {
  client.send(ClientRequest("GET", peer.url("/")));
  client.send(ClientRequest("POST", peer.url("/sale"), "{}"));
  EXPECT_EQ(peer.connections(), 2);

  peer.always(fake::drop());
  EXPECT_THROW(client.send(ClientRequest("POST", peer.url("/sale"), "{}")), TransportError);
  EXPECT_EQ(peer.requests().size(), 3u);
}

// A lookup POSTed for its body may be repeated, so it reuses connections like a GET.
TEST_F(HttpClientTest, RepeatablePostReusesTheConnection) {
  for (int i = 0; i < 3; ++i) {
    ClientRequest lookup("POST", peer.url("/info"), "{}");
    lookup.repeatable = true;
    client.send(lookup);
  }
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(peer.requests().size(), 3u);
}

TEST_F(HttpClientTest, ServesManyThreadsAtOnce) {
  peer.handle([](const fake::ReceivedRequest& request) { return fake::json(200, request.body); });
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string body = std::to_string(t) + "-" + std::to_string(i);
        if (client.send(ClientRequest("PUT", peer.url("/echo"), body)).body != body)
          ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
  EXPECT_EQ(peer.requests().size(), std::size_t{kThreads * kEach});
  EXPECT_LE(peer.connections(), kThreads);
}

TEST_F(HttpClientTest, SendsMethodBodyAndOnlyOurHeaders) {
  ClientRequest get("GET", peer.url("/menu"), "\"\"");
  get.headers.add("KIOSKID", "K-7");
  get.headers.add("X-Empty", "");
  client.send(get);
  ClientRequest post("POST", peer.url("/cmd"), std::string(2000, 'b'));
  post.headers.add("Content-Type", "application/json");
  client.send(post);

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "\"\"");
  EXPECT_EQ(requests[0].header("KIOSKID"), "K-7");
  EXPECT_TRUE(requests[0].has_header("X-Empty"));
  EXPECT_FALSE(requests[0].has_header("Content-Type"));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, std::string(2000, 'b'));
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[1].has_header("Expect"));
}

TEST_F(HttpClientTest, RefusesHeaderValuesThatWouldSplitTheRequest) {
  ClientRequest request("POST", peer.url("/"), "{}");
  request.headers.add("Authorization", "Bearer x\r\nX-Injected: 1");
  try {
    client.send(request);
    FAIL() << "sent";
  } catch (const TransportError& e) {
    EXPECT_FALSE(e.timed_out());
    EXPECT_EQ(std::string(e.what()).find("X-Injected"), std::string::npos);
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(HttpClientTest, FollowsRedirects) {
  fake::Reply moved = fake::json(302, "");
  moved.headers.emplace_back("Location", peer.url("/there"));
  peer.script({moved, fake::json(200, R"({"here":true})")});
  const ClientResponse response = client.send(ClientRequest("GET", peer.url("/first")));
  EXPECT_EQ(response.status, "200 OK");
  EXPECT_EQ(response.body, R"({"here":true})");
  EXPECT_EQ(peer.requests().back().target, "/there");
}

// The peer may close a kept connection while it is idle, and the client only learns it from the
// next request. A request that may be repeated goes again on a new connection; on a new connection
// the same silence is a failure.
TEST_F(HttpClientTest, SendsARepeatableRequestAgainWhenAKeptConnectionWasClosed) {
  peer.script({fake::json(200, "first"), fake::drop(), fake::json(200, "again")});
  EXPECT_EQ(client.send(ClientRequest("GET", peer.url("/a"))).body, "first");
  EXPECT_EQ(client.send(ClientRequest("GET", peer.url("/b"))).body, "again");
  EXPECT_EQ(peer.requests().size(), 3u);
  EXPECT_EQ(peer.connections(), 2);

  FakePeer silent;
  silent.always(fake::drop());
  EXPECT_THROW(client.send(ClientRequest("GET", silent.url("/"))), TransportError);
  EXPECT_EQ(silent.requests().size(), 1u);
}

// As libcurl follows them: 303 makes any request a GET without body, 301 and 302 make a POST
// one; an Authorization header goes only to the origin it was given for.
TEST_F(HttpClientTest, RedirectsChangeTheMethodAndKeepCredentialsAtHome) {
  struct Case {
    int code;
    std::string method;
    bool other_origin;
    std::string followed_method;
    std::string followed_body;
  };
  const std::vector<Case> cases = {
      {302, "POST", false, "GET", ""}, {301, "POST", false, "GET", ""},
      {303, "PUT", false, "GET", ""},  {307, "POST", false, "POST", "{}"},
      {308, "PUT", true, "PUT", "{}"}, {302, "GET", true, "GET", ""},
  };
  for (const auto& c : cases) {
    FakePeer other;
    FakePeer& there = c.other_origin ? other : peer;
    fake::Reply moved = fake::json(c.code, "");
    moved.headers.emplace_back("Location", there.url("/there"));
    peer.script({moved, fake::json(200, "{}")});
    other.always(fake::json(200, "{}"));
    ClientRequest request(c.method, peer.url("/first"), c.method == "GET" ? "" : "{}");
    request.repeatable = true;
    request.headers.add("Authorization", "Bearer kiosk");
    EXPECT_EQ(client.send(request).code, 200) << c.code << " " << c.method;
    const fake::ReceivedRequest followed = there.requests().back();
    EXPECT_EQ(followed.target, "/there") << c.code << " " << c.method;
    EXPECT_EQ(followed.method, c.followed_method) << c.code << " " << c.method;
    EXPECT_EQ(followed.body, c.followed_body) << c.code << " " << c.method;
    EXPECT_EQ(followed.has_header("Authorization"), !c.other_origin) << c.code << " " << c.method;
  }
}

TEST_F(HttpClientTest, StopsAfterTenRedirects) {
  fake::Reply loop = fake::json(302, "");
  loop.headers.emplace_back("Location", peer.url("/again"));
  peer.always(loop);
  EXPECT_THROW(client.send(ClientRequest("GET", peer.url("/"))), TransportError);
  EXPECT_EQ(peer.requests().size(), 11u);
}

// send_later: the same exchange with its waits on a loop.
class SendLaterTest : public HttpClientTest {
 protected:
  // The outcome, and whether it came within the call rather than on the loop.
  std::pair<LaterOutcome, bool> send_later(const ClientRequest& request) {
    boost::asio::io_context loop;
    std::optional<LaterOutcome> outcome;
    client.send_later(request, Executor{loop.get_executor()},
                      [&](LaterOutcome result) { outcome = std::move(result); });
    const bool at_once = outcome.has_value();
    loop.run();
    if (!outcome) throw std::runtime_error("send_later never gave its outcome");
    return {std::move(*outcome), at_once};
  }

  static ClientRequest lookup(const std::string& url) {
    ClientRequest request("POST", url, R"({"cmd":"info"})");
    request.repeatable = true;
    return request;
  }
};

TEST_F(SendLaterTest, RepliesComeOnTheLoopOverOneKeptConnection) {
  fake::Reply split = fake::json(200, std::string(1000, 's'));
  split.body_delay = 20ms;
  const std::vector<fake::Reply> replies = {fake::json(200, "plain"), split,
                                            fake::json(200, std::string(3 * 1024 * 1024, 'b'))};
  for (const fake::Reply& reply : replies) {
    peer.always(reply);
    auto [outcome, at_once] = send_later(lookup(peer.url("/info")));
    ASSERT_TRUE(std::holds_alternative<ClientResponse>(outcome)) << reply.body.size();
    EXPECT_EQ(std::get<ClientResponse>(outcome).body, reply.body);
    EXPECT_FALSE(at_once);
  }
  EXPECT_EQ(client.send(lookup(peer.url("/info"))).body, replies.back().body);
  EXPECT_EQ(peer.connections(), 1) << "the loop and the blocking send share kept connections";
  EXPECT_EQ(peer.requests().back().body, R"({"cmd":"info"})");
}

TEST_F(SendLaterTest, SendsAgainWhenAKeptConnectionWasClosed) {
  peer.script({fake::json(200, "first"), fake::drop(), fake::json(200, "again")});
  EXPECT_EQ(std::get<ClientResponse>(send_later(lookup(peer.url("/a"))).first).body, "first");
  EXPECT_EQ(std::get<ClientResponse>(send_later(lookup(peer.url("/b"))).first).body, "again");
  EXPECT_EQ(peer.requests().size(), 3u);
  EXPECT_EQ(peer.connections(), 2);

  FakePeer silent;
  silent.always(fake::drop());
  const auto [outcome, at_once] = send_later(lookup(silent.url("/")));
  ASSERT_TRUE(std::holds_alternative<TransportError>(outcome));
  EXPECT_FALSE(std::get<TransportError>(outcome).timed_out());
  EXPECT_EQ(silent.requests().size(), 1u);
}

TEST_F(SendLaterTest, FailuresAreTransportErrors) {
  client.set_timeout(100ms);
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string url;
    std::size_t body_limit;
    bool timed_out;
  };
  const std::vector<Case> cases = {
      {"stalled peer", fake::stall(), peer.url("/"), 0, true},
      {"refused", fake::json(200, ""), fake::refused_url(), 0, false},
      {"body over the limit", fake::json(200, std::string(100, 'x')), peer.url("/"), 99, false},
  };
  for (const Case& c : cases) {
    peer.always(c.reply);
    ClientRequest request = lookup(c.url);
    request.body_limit = c.body_limit;
    const auto outcome = send_later(request).first;
    ASSERT_TRUE(std::holds_alternative<TransportError>(outcome)) << c.name;
    EXPECT_EQ(std::get<TransportError>(outcome).timed_out(), c.timed_out) << c.name;
  }
}

// What the loop cannot take goes back for send(): a request that must reach the peer at most once,
// a peer that only libcurl reaches, and a redirect.
TEST_F(SendLaterTest, LeavesToSendWhatItCannotTake) {
  fake::Reply moved = fake::json(302, "");
  moved.headers.emplace_back("Location", peer.url("/there"));
  peer.always(moved);
  const std::string port = peer.url().substr(peer.url().rfind(':') + 1);
  const std::vector<std::pair<const char*, ClientRequest>> cases = {
      {"a sale", ClientRequest("POST", peer.url("/sale"), "{}")},
      {"https", lookup("https://127.0.0.1:" + port + "/")},
      {"a host name", lookup("http://localhost:" + port + "/")},
      {"a redirect", lookup(peer.url("/here"))},
  };
  for (const auto& [name, request] : cases)
    EXPECT_TRUE(std::holds_alternative<ForSend>(send_later(request).first)) << name;
  ASSERT_EQ(peer.requests().size(), 1u) << "only the redirected lookup reached the peer";
  EXPECT_EQ(peer.requests()[0].target, "/here");
}

TEST(ClientRequestTest, RejectsAddressesThatAreNotHttpUrls) {
  for (const char* url :
       {"", "localhost:8000", "ftp://host/file", "http://[bad", "http://a b/", "/relative/path"}) {
    EXPECT_THROW(ClientRequest("GET", url), RequestError) << url;
  }
  EXPECT_NO_THROW(ClientRequest("GET", "https://host:8443/a?b=c"));
}

TEST(ClientRequestTest, AddQueryMergesAndSortsTheKeys) {
  ClientRequest request("GET", "http://host/p?z=1&a=2");
  UrlValues params;
  params.add("m", "x y&");
  params.add("a", "3");
  request.add_query(params);
  EXPECT_EQ(request.url(), "http://host/p?a=2&a=3&m=x%20y%26&z=1");

  ClientRequest plain("GET", "http://host/status");
  UrlValues single;
  single.add("requestId", "R 1");
  plain.add_query(single);
  EXPECT_EQ(plain.url(), "http://host/status?requestId=R%201");
}

TEST(RedactedUrlTest, HidesOnlyThePassword) {
  EXPECT_EQ(redacted_url("http://user:secret@host:1/p?q=1"), "http://user:xxxxx@host:1/p?q=1");
  EXPECT_EQ(redacted_url("http://user@host/p"), "http://user@host/p");
  EXPECT_EQ(redacted_url("http://host/p?mail=a@b:c"), "http://host/p?mail=a@b:c");
  EXPECT_EQ(redacted_url("not a url"), "not a url");
}

TEST(HttpClientTimeoutTest, EnvironmentOverridesTheDefault) {
  ::setenv("ZK_TEST_TIMEOUT_MS", "1234", 1);
  EXPECT_EQ(HttpClient(5s, "ZK_TEST_TIMEOUT_MS").timeout(), 1234ms);
  for (const char* bad : {"", "0", "-5", "12ms", "abc"}) {
    ::setenv("ZK_TEST_TIMEOUT_MS", bad, 1);
    EXPECT_EQ(HttpClient(5s, "ZK_TEST_TIMEOUT_MS").timeout(), 5s) << bad;
  }
  ::unsetenv("ZK_TEST_TIMEOUT_MS");
  EXPECT_EQ(glHlvClient.timeout(), 90s);
  EXPECT_EQ(glBckClient.timeout(), 45s);
  EXPECT_EQ(glbBckClient.timeout(), 45s);
}

}  // namespace
}  // namespace zk::http
