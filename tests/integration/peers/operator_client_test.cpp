// The operator API client: token cache, commands, the 401 refresh and the number search.
#include "peers/operator_client.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <boost/asio/io_context.hpp>

#include "core/globals.hpp"
#include "fake_peer.hpp"
#include "http/form.hpp"
#include "http/io_executor.hpp"
#include "peer_fixture.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;

std::string token_json(const std::string& token) {
  return R"({"access_token":")" + token +
         R"(","scope":"kiosk","token_type":"Bearer","expires_in":"3600"})";
}

bool is_token_request(const fake::ReceivedRequest& request) {
  return request.header("Authorization").starts_with("Basic ");
}

struct InfoReply {
  std::string Code;
  std::string Msg;
};
ZK_RECORD(InfoReply, ZK_FIELD(Code, "code"), ZK_FIELD(Msg, "msg"));

class OperatorClientTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    set_env("ZERKIOSK_OPERATOR_URL", api.url());
    set_setting("KioskUser", "a2lvc2s6cHc=");
    answer({fake::json(200, token_json("tok1")), fake::json(200, token_json("tok2"))},
           {fake::json(200, R"({"code":"000","msg":"ok"})")});
  }

  // Token requests and commands each take their replies in turn, the last one repeated.
  void answer(std::vector<fake::Reply> tokens, std::vector<fake::Reply> commands) {
    api.handle([tokens, commands, next_token = std::size_t{0},
                next_command = std::size_t{0}](const fake::ReceivedRequest& request) mutable {
      if (is_token_request(request)) return tokens[std::min(next_token++, tokens.size() - 1)];
      return commands[std::min(next_command++, commands.size() - 1)];
    });
  }

  std::vector<fake::ReceivedRequest> sent(bool tokens) const {
    std::vector<fake::ReceivedRequest> out;
    for (auto& request : api.requests())
      if (is_token_request(request) == tokens) out.push_back(request);
    return out;
  }

  // SendRequestZerovaAPILater to its end: the reply finished as a caller finishes it, on the loop
  // or, when it waits, after it. waited tells which.
  static MaybeError send_later(const std::string& command, DecodeInto reply, bool& waited) {
    boost::asio::io_context loop;
    std::optional<ZerovaReply> outcome;
    SendRequestZerovaAPILater(http::Executor{loop.get_executor()}, command,
                              [&](const ZerovaReply& result) { outcome = result; });
    loop.run();
    if (!outcome) throw std::runtime_error("no reply");
    waited = outcome->waits();
    return outcome->finish(reply);
  }

  static void cache_token(const std::string& token) {
    glCurrent.set(CurrentOperation{{token, "", "Bearer", ""}});
  }

  fake::FakePeer api;
};

constexpr std::string_view kInfo = R"({"cmd":"info","prodno":"99119911","id":"20240101120000"})";

TEST_F(OperatorClientTest, OneTokenServesEveryCommand) {
  InfoReply first;
  InfoReply second;
  ASSERT_FALSE(SendRequestZerovaAPI(kInfo, first));
  ASSERT_FALSE(SendRequestZerovaAPI(kInfo, second));
  EXPECT_EQ(first.Code, "000");
  EXPECT_EQ(second.Msg, "ok");

  const auto tokens = sent(true);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].method, "POST");
  EXPECT_EQ(tokens[0].header("Authorization"), "Basic a2lvc2s6cHc=");
  EXPECT_TRUE(tokens[0].body.empty());
  for (const auto& command : sent(false)) {
    EXPECT_EQ(command.body, kInfo);
    EXPECT_EQ(command.header("Authorization"), "Bearer tok1");
    EXPECT_EQ(command.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(glCurrent.get().AccessToken.AccessToken, "tok1");
}

// A lookup may reach the operator twice, a payment never: lookups share a connection, every
// state-changing command (and the token request) has one of its own.
TEST_F(OperatorClientTest, LookupsReuseConnectionsPaymentsNever) {
  InfoReply reply;
  ASSERT_FALSE(SendRequestZerovaAPI(kInfo, reply));  // the token's connection, then the lookup's
  ASSERT_FALSE(SendRequestZerovaAPI(kInfo, reply));
  ASSERT_FALSE(SendRequestZerovaAPI(R"({"cmd":"invoice","msisdn":"99119911","id":"1"})", reply));
  EXPECT_EQ(api.connections(), 2);
  const std::string charge = R"({"cmd":"charge","msisdn":"99119911","amount":"5000","id":"1"})";
  ASSERT_FALSE(SendRequestZerovaAPI(charge, reply));
  ASSERT_FALSE(SendRequestZerovaAPI(charge, reply));
  ASSERT_FALSE(SendRequestZerovaAPI(kInfo, reply));
  EXPECT_EQ(api.connections(), 4);
  ASSERT_FALSE(SendRequestZerovaAPI("not json", reply));  // no name: treated as a payment
  EXPECT_EQ(api.connections(), 5);
}

TEST(ReadOnlyOperatorCommands, LookupsOnlyNeverAStateChange) {
  for (const char* cmd : {"info",
                          "invoice",
                          "card",
                          "dealer-check",
                          "get-sso-result",
                          "check-msisdn-user",
                          "pukcode",
                          "get-simchange-price",
                          "check-user-debt",
                          "newnumber-products",
                          "newnumber-cards",
                          "get-msisdn-reg-price",
                          "check-sim",
                          "get-upsell-prod",
                          "get-data-package",
                          "get-corp-vatname",
                          "tivexa-check",
                          "tivexa-get-mainpackage",
                          "tivexa-get-package-prices",
                          "check-coupon",
                          "search-lumivo"})
    EXPECT_TRUE(IsReadOnlyOperatorCommand(cmd)) << cmd;
  // Payments, orders and what sends, reserves or counts attempts.
  for (const char* cmd : {"pay",
                          "charge",
                          "dealer-charge",
                          "restoresim",
                          "newnumber",
                          "upsell",
                          "data-package",
                          "tivexa-package",
                          "tivexa-charge",
                          "tivexa-leasing",
                          "send-otp",
                          "check-otp",
                          "xyp",
                          "cloudsign",
                          "check-xyp-confirm",
                          "upd-xyp-confirm",
                          "get-sso-url",
                          "newnumber-promocode",
                          "newnumber-msisdncheck",
                          "newnumber-get-tournum",
                          "",
                          "INFO"})
    EXPECT_FALSE(IsReadOnlyOperatorCommand(cmd)) << cmd;
}

TEST_F(OperatorClientTest, RejectedTokenIsRefreshedOnceAndTheSameBytesResent) {
  answer(
      {fake::json(200, token_json("tok1")), fake::json(200, token_json("tok2"))},
      {fake::json(401, R"({"error":"expired"})"), fake::json(200, R"({"code":"001","msg":"no"})")});
  InfoReply reply;
  ASSERT_FALSE(SendRequestZerovaAPI(kInfo, reply));
  EXPECT_EQ(reply.Code, "001");  // a refusal inside a valid reply is a normal result
  EXPECT_EQ(reply.Msg, "no");

  EXPECT_EQ(sent(true).size(), 2u);
  const auto commands = sent(false);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].body, commands[1].body);
  EXPECT_EQ(commands[0].header("Authorization"), "Bearer tok1");
  EXPECT_EQ(commands[1].header("Authorization"), "Bearer tok2");
  EXPECT_EQ(glCurrent.get().AccessToken.AccessToken, "tok2");
}

TEST_F(OperatorClientTest, SecondReplyIsUsedWhateverItsStatus) {
  answer({fake::json(200, token_json("tok1"))},
         {fake::json(401, "{}"), fake::json(401, R"({"code":"401","msg":"still"})")});
  InfoReply reply;
  ASSERT_FALSE(SendRequestZerovaAPI(kInfo, reply));
  EXPECT_EQ(reply.Msg, "still");
  EXPECT_EQ(sent(false).size(), 2u);
}

TEST_F(OperatorClientTest, TokenFailuresAreU005AndSendNoCommand) {
  struct Case {
    const char* name;
    fake::Reply token;
  };
  const std::vector<Case> cases = {
      {"status 500", fake::json(500, token_json("tok1"))},
      {"numeric expires_in", fake::json(200, R"({"access_token":"tok1","expires_in":3600})")},
      {"garbage", fake::json(200, "not json")},
      {"dropped", fake::drop()},
  };
  for (const Case& c : cases) {
    answer({c.token}, {fake::json(200, "{}")});
    InfoReply reply;
    const MaybeError error = SendRequestZerovaAPI(kInfo, reply);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->ErrType, "runtime") << c.name;
    EXPECT_EQ(error->Code, "U005") << c.name;
    EXPECT_EQ(error->Message, "Access Token авч чадсангүй.");
    EXPECT_EQ(glCurrent.get().AccessToken, AccessTokenJSON{}) << c.name;
  }
  EXPECT_TRUE(sent(false).empty());
  EXPECT_TRUE(logged("AccessToken response STATUS : 500 Internal Server Error"));
  EXPECT_TRUE(logged("AccessToken Decode ERR: "));
  EXPECT_TRUE(logged("ACCESS TOKEN ERR "));
}

TEST_F(OperatorClientTest, GetZerovaAccessTokenFetchesOnlyWhenTheCacheIsEmpty) {
  EXPECT_FALSE(GetZerovaAccessToken());
  EXPECT_FALSE(GetZerovaAccessToken());
  EXPECT_EQ(glCurrent.get().AccessToken, (AccessTokenJSON{"tok1", "kiosk", "Bearer", "3600"}));
  EXPECT_EQ(sent(true).size(), 1u);

  glCurrent.set({});
  answer({fake::json(401, "{}")}, {fake::json(200, "{}")});
  EXPECT_TRUE(GetZerovaAccessToken());
}

TEST_F(OperatorClientTest, RefreshThatFailsIsU005) {
  answer({fake::json(200, token_json("tok1")), fake::json(500, "{}")}, {fake::json(401, "{}")});
  InfoReply reply;
  const MaybeError error = SendRequestZerovaAPI(kInfo, reply);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, "U005");
  EXPECT_TRUE(logged("RE ACCESS TOKEN ERR "));
  EXPECT_EQ(sent(false).size(), 1u);
}

// The same result whether the command waits on a thread or on the loop.
TEST_F(OperatorClientTest, CommandFailuresMapToTheirCodes) {
  set_timeouts(150ms);
  struct Case {
    const char* name;
    std::vector<fake::Reply> commands;
    const char* type;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"time-out", {fake::stall()}, "network", "U003"},
      {"dropped", {fake::drop()}, "network", "U002"},
      {"status 500", {fake::json(500, R"({"code":"000"})")}, "network", "U002"},
      {"status 404", {fake::json(404, "{}")}, "network", "U002"},
      {"resend dropped", {fake::json(401, "{}"), fake::drop()}, "network", "U002"},
      {"resend timed out", {fake::json(401, "{}"), fake::stall()}, "network", "U002"},
      {"garbage", {fake::json(200, "<html/>")}, "json", "U004"},
      {"empty", {fake::json(200, "")}, "json", "U004"},
      {"wrong type", {fake::json(200, R"({"code":0})")}, "json", "U004"},
  };
  for (const bool later : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (later ? " on the loop" : ""));
      glCurrent.set({});
      answer({fake::json(200, token_json("tok1"))}, c.commands);
      InfoReply reply;
      bool waited = false;
      if (later) cache_token("tok0");
      const MaybeError error = later ? send_later(std::string(kInfo), reply, waited)
                                     : SendRequestZerovaAPI(kInfo, reply);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->ErrType, c.type);
      EXPECT_EQ(error->Code, c.code);
      EXPECT_EQ(waited, later && c.commands.size() > 1) << "only a refused token waits";
    }
  }
  EXPECT_TRUE(logged("Backend Result ERR Http 500 Internal Server Error"));
  EXPECT_TRUE(logged("RE Backend Result ERR Http "));
  EXPECT_TRUE(logged("Decode Error : "));
}

TEST_F(OperatorClientTest, LookupOnTheLoopTakesTheCachedToken) {
  cache_token("cached");
  for (int i = 0; i < 2; ++i) {
    InfoReply reply;
    bool waited = true;
    ASSERT_FALSE(send_later(std::string(kInfo), reply, waited));
    EXPECT_FALSE(waited);
    EXPECT_EQ(reply.Msg, "ok");
  }
  const auto commands = sent(false);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].body, kInfo);
  EXPECT_EQ(commands[1].header("Authorization"), "Bearer cached");
  EXPECT_TRUE(sent(true).empty());
  EXPECT_EQ(api.connections(), 1);
}

// What must wait goes back to the caller before anything is sent: the token fetch, and a command
// that changes state, which the blocking client sends once on a connection of its own.
TEST_F(OperatorClientTest, WhatMustWaitIsLeftToTheCaller) {
  const std::string charge = R"({"cmd":"charge","msisdn":"99119911","amount":"5000","id":"1"})";
  for (const auto& [name, command, token] :
       {std::tuple{"no token yet", std::string(kInfo), ""}, {"a charge", charge, "cached"}}) {
    SCOPED_TRACE(name);
    glCurrent.set({});
    if (*token) cache_token(token);
    const std::size_t before = api.requests().size();
    boost::asio::io_context loop;
    std::optional<ZerovaReply> outcome;
    SendRequestZerovaAPILater(http::Executor{loop.get_executor()}, command,
                              [&](const ZerovaReply& result) { outcome = result; });
    ASSERT_TRUE(outcome) << "known within the call";
    EXPECT_TRUE(outcome->waits());
    EXPECT_EQ(api.requests().size(), before) << "nothing sent yet";
    InfoReply reply;
    ASSERT_FALSE(outcome->finish(reply));
    EXPECT_EQ(reply.Msg, "ok");
    EXPECT_EQ(sent(false).back().body, command);
  }
}

TEST_F(OperatorClientTest, RefusedCommandIsU002) {
  glCurrent.set(CurrentOperation{{"cached", "", "Bearer", ""}});
  set_env("ZERKIOSK_OPERATOR_URL", fake::refused_url());
  InfoReply reply;
  const MaybeError error = SendRequestZerovaAPI(kInfo, reply);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrType, "network");
  EXPECT_EQ(error->Code, "U002");
}

TEST_F(OperatorClientTest, UnusableAddressIsU001BeforeAnyToken) {
  set_env("ZERKIOSK_OPERATOR_URL", "operator-host:8091");
  InfoReply reply;
  const MaybeError error = SendRequestZerovaAPI(kInfo, reply);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrType, "runtime");
  EXPECT_EQ(error->Code, "U001");
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(OperatorClientTest, FreeJsonReply) {
  answer({fake::json(200, token_json("tok1"))},
         {fake::json(200, R"({"code":"000","url":"https://sign.example/x","id":"9"})")});
  Json reply;
  ASSERT_FALSE(SendRequestZerovaAPI(R"({"cmd":"cloudsign","id":"9"})", reply));
  EXPECT_EQ(reply["url"], "https://sign.example/x");
}

TEST_F(OperatorClientTest, ConcurrentCommandsShareOneTokenFetch) {
  fake::Reply slow_token = fake::json(200, token_json("tok1"));
  slow_token.delay = 50ms;  // keeps the cache empty while the other commands arrive
  answer({slow_token}, {fake::json(200, R"({"code":"000"})")});
  constexpr int kCommands = 6;
  std::vector<std::thread> threads;
  std::vector<int> failures(kCommands, 0);
  for (int i = 0; i < kCommands; ++i) {
    threads.emplace_back([&, i] {
      InfoReply reply;
      failures[i] = SendRequestZerovaAPI(kInfo, reply).has_value();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kCommands, 0));
  EXPECT_EQ(sent(true).size(), 1u);
  EXPECT_EQ(sent(false).size(), std::size_t{kCommands});
}

TEST_F(OperatorClientTest, RefusalKeepsATokenAnotherRequestRenewedMeanwhile) {
  glCurrent.set(CurrentOperation{{"tok1", "", "Bearer", ""}});
  api.handle([](const fake::ReceivedRequest& request) {
    if (request.header("Authorization") != "Bearer tok1")
      return fake::json(200, R"({"code":"000"})");
    // While tok1 is refused, another request has already put a new token in the cache.
    glCurrent.set(CurrentOperation{{"tok2", "", "Bearer", ""}});
    return fake::json(401, "{}");
  });
  InfoReply reply;
  ASSERT_FALSE(SendRequestZerovaAPI(kInfo, reply));
  EXPECT_EQ(glCurrent.get().AccessToken.AccessToken, "tok2");
  EXPECT_TRUE(sent(true).empty());
  ASSERT_EQ(sent(false).size(), 2u);
  EXPECT_EQ(sent(false)[1].header("Authorization"), "Bearer tok2");
}

class NumberSearchTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    set_env("ZERKIOSK_NUMBER_SEARCH_URL", search.url("/zerova/"));
    search.always(fake::json(200, R"({"code":"000","msg":"found"})"));
  }

  // The posted form, decoded.
  http::FormValues posted() const { return http::parse_urlencoded(search.requests().at(0).body); }

  fake::FakePeer search;
};

TEST_F(NumberSearchTest, PostsTheMembersAsAFormAfterSite) {
  glCurrent.set(CurrentOperation{{"tok", "", "Bearer", ""}});
  InfoReply reply;
  ASSERT_FALSE(SendPOSTRequestZerova(
      R"({"type":"number","number":"99 11&","wishtype":"1","page":"2","site":"zv"})", reply));
  EXPECT_EQ(reply.Msg, "found");

  const fake::ReceivedRequest request = search.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/zerova/");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(request.has_header("Authorization"));
  EXPECT_EQ(request.body, "number=99%2011%26&page=2&site=zv&site=zv&type=number&wishtype=1");
  EXPECT_TRUE(logged("*** SendPOSTRequestZerova"));
  EXPECT_TRUE(logged("Backend Resp Success : "));
}

TEST_F(NumberSearchTest, RequestThatDoesNotDecodeSendsOnlySite) {
  InfoReply reply;
  ASSERT_FALSE(SendPOSTRequestZerova("not json", reply));
  EXPECT_EQ(posted(), (http::FormValues{{"site", "zv"}}));
  EXPECT_TRUE(logged("SendPOSTRequestZerova Unmarshal err  : "));
}

TEST_F(NumberSearchTest, MembersThatAreNotStringsGoAsTheirJson) {
  InfoReply reply;
  ASSERT_FALSE(SendPOSTRequestZerova(R"({"page":2,"promo":true})", reply));
  EXPECT_EQ(posted(), (http::FormValues{{"page", "2"}, {"promo", "true"}, {"site", "zv"}}));
}

TEST_F(NumberSearchTest, FailuresMapToTheirCodes) {
  set_timeouts(150ms);
  struct Case {
    const char* name;
    fake::Reply reply;
    const char* type;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"time-out", fake::stall(), "network", "U002"},
      {"dropped", fake::drop(), "network", "U002"},
      {"garbage", fake::json(200, "oops"), "json", "U004"},
  };
  for (const Case& c : cases) {
    search.always(c.reply);
    InfoReply reply;
    const MaybeError error = SendPOSTRequestZerova(R"({"number":"9911"})", reply);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->ErrType, c.type) << c.name;
    EXPECT_EQ(error->Code, c.code) << c.name;
  }
  EXPECT_TRUE(logged("Backend Resp: oops"));
}

TEST_F(NumberSearchTest, ErrorStatusWithJsonIsStillTheResult) {
  search.always(fake::json(500, R"({"code":"500","msg":"busy"})"));
  InfoReply reply;
  EXPECT_FALSE(SendPOSTRequestZerova(R"({"number":"9911"})", reply));
  EXPECT_EQ(reply.Msg, "busy");
  EXPECT_TRUE(logged("Backend Result ERR Http 500 Internal Server Error"));
}

TEST_F(NumberSearchTest, DefaultAddressIsTheOperatorsZerovaPath) {
  fake::FakePeer api;
  api.always(fake::json(200, R"({"code":"000"})"));
  set_env("ZERKIOSK_NUMBER_SEARCH_URL", "");
  set_env("ZERKIOSK_OPERATOR_URL", api.url("/"));
  InfoReply reply;
  ASSERT_FALSE(SendPOSTRequestZerova("{}", reply));
  EXPECT_EQ(api.requests().at(0).target, "/zerova/");
}

}  // namespace
}  // namespace zk
