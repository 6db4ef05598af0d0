// No credential reaches a log line, standard output or standard error, on success or failure.
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/globals.hpp"
#include "fake_peer.hpp"
#include "peer_fixture.hpp"
#include "peers/operator_client.hpp"
#include "peers/pekko_client.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;

// Each credential is a distinct text, so a hit in the output names the one that leaked. This one
// goes out as it stands after "Basic ", without further encoding.
constexpr const char* kKioskUser = "S3cr3tK10skUser0=";
constexpr const char* kAccessToken = "AccessTok3nSecret";
constexpr const char* kPekkoToken = "PekkoT0kenSecret";
constexpr const char* kPekkoKey = "PekkoKeySecret";
constexpr const char* kStatusPassword = "StatusPwSecret";
constexpr const char* kStatusKey = "StatusKeySecret";
constexpr const char* kUrlPassword = "UrlPassSecret";

struct AnyReply {
  std::string Code;
};
ZK_RECORD(AnyReply, ZK_FIELD(Code, "code"));

// Plants a different credential in each setting the clients read, then drives them through
// successes and failures against one peer that plays every service.
class CredentialLogTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    set_setting("KioskUser", kKioskUser);
    set_setting("PekkoAPIKey", kPekkoKey);
    set_setting("PekkoStatusUser", "status-user");
    set_setting("PekkoStatusPassword", kStatusPassword);
    set_setting("PekkoStatusAPIKey", kStatusKey);
    test::ChangeStartup([&](StartupSettings& s) { s.APIToken = kPekkoToken; });
    set_env("ZERKIOSK_PEKKO_URL", peer.url());
    set_timeouts(150ms);
  }

  // Lets one peer act as both token and command service: a request with Basic authorization takes
  // the next token reply, any other the next command reply. The last entry of a list repeats, so
  // {401, 200} answers 401 once and then 200. Neither list may be empty, since size() - 1 would
  // wrap around.
  void operator_api(std::vector<fake::Reply> tokens, std::vector<fake::Reply> commands) {
    // Drops what the previous scenario left in glCurrent, so that each one starts afresh.
    glCurrent.set({});
    // The counters live inside the handler and need no lock of their own, because handle() makes
    // the peer run it one request at a time.
    peer.handle([tokens, commands, next_token = std::size_t{0},
                 next_command = std::size_t{0}](const fake::ReceivedRequest& request) mutable {
      if (request.header("Authorization").starts_with("Basic "))
        return tokens[std::min(next_token++, tokens.size() - 1)];
      return commands[std::min(next_command++, commands.size() - 1)];
    });
  }

  void run_operator_scenarios() {
    const std::string token = R"({"access_token":")" + std::string(kAccessToken) +
                              R"(","token_type":"Bearer","expires_in":"60"})";
    const std::string command = R"({"cmd":"info","id":"1"})";
    // Each entry pairs the token replies with the command replies. The 401 entries are followed by
    // a second command reply, once a success and once a dropped connection.
    const std::vector<std::pair<std::vector<fake::Reply>, std::vector<fake::Reply>>> scenarios = {
        {{fake::json(200, token)}, {fake::json(200, R"({"code":"000"})")}},
        {{fake::json(200, token)}, {fake::json(401, "{}"), fake::json(200, "{}")}},
        {{fake::json(200, token)}, {fake::json(401, "{}"), fake::drop()}},
        {{fake::json(200, token)}, {fake::json(500, "{}")}},
        {{fake::json(200, token)}, {fake::stall()}},
        {{fake::json(200, token)}, {fake::json(200, "garbage")}},
        // token replies that fail, some quoting the token
        {{fake::json(500, token)}, {fake::json(200, "{}")}},
        {{fake::json(200, R"({"access_token":")" + std::string(kAccessToken) + "\x01\"}")},
         {fake::json(200, "{}")}},
        {{fake::json(200, R"({"access_token":")" + std::string(kAccessToken) + R"(" "x"})")},
         {fake::json(200, "{}")}},
        {{fake::json(200,
                     R"({"access_token":")" + std::string(kAccessToken) + R"(","expires_in":60})")},
         {fake::json(200, "{}")}},
        {{fake::drop()}, {fake::json(200, "{}")}},
    };
    set_env("ZERKIOSK_OPERATOR_URL", peer.url());
    for (const auto& [tokens, commands] : scenarios) {
      operator_api(tokens, commands);
      AnyReply reply;
      SendRequestZerovaAPI(command, reply);
    }
    // An address carrying a password of its own, unreachable.
    glCurrent.set({});
    const std::string refused = fake::refused_url();
    set_env("ZERKIOSK_OPERATOR_URL",
            "http://kiosk:" + std::string(kUrlPassword) + "@" + refused.substr(7));
    AnyReply reply;
    SendRequestZerovaAPI(command, reply);
    SendPOSTRequestZerova(R"({"number":"9911"})", reply);
  }

  // Sends one POST and one GET for each kind of answer: success, 401, a body that is not JSON, a
  // time-out and a dropped connection.
  void run_pekko_scenarios() {
    for (const fake::Reply& answer :
         {fake::json(200, R"({"statusCode":200})"), fake::json(401, R"({"statusCode":401})"),
          fake::json(500, "not json"), fake::stall(), fake::drop()}) {
      peer.always(answer);
      GetPekkoResponse reply;
      SendRequestPEKKOAPI(R"({"orderId":"00001"})", reply);
      GetRequestPEKKOBackend({{"requestId", "R1"}}, reply);
    }
  }

  fake::FakePeer peer;
};

// Captures both output streams around all scenarios, adds the log lines and searches the whole for
// each credential. The checks on logged failures and sent credentials keep the test from passing
// merely because nothing happened.
TEST_F(CredentialLogTest, NoCredentialIsWrittenAnywhere) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run_operator_scenarios();
  run_pekko_scenarios();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  // The scenarios did reach the peers and log their failures.
  EXPECT_TRUE(logged("AccessToken Decode ERR: "));
  EXPECT_TRUE(logged("AccessToken send request URL: "));
  EXPECT_TRUE(logged("Backend Result ERR Http 401"));
  EXPECT_TRUE(logged("Fail Backend Result "));

  std::string everything = out + err;
  for (const auto& line : log_lines()) everything += line;
  // Base64 hides the password from a plain search, so the encoded user and password pair is looked
  // for as a secret in its own right.
  const std::string status_basic = Base64Encode("status-user:" + std::string(kStatusPassword));
  for (const std::string& secret :
       {std::string(kKioskUser), std::string(kAccessToken), std::string(kPekkoToken),
        std::string(kPekkoKey), std::string(kStatusPassword), std::string(kStatusKey),
        std::string(kUrlPassword), status_basic}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret << " in:\n" << everything;
  }
  // The credentials did go to the peer.
  bool sent_kiosk_user = false;
  // The peer keeps the requests of all scenarios, so a single match is enough.
  for (const auto& request : peer.requests())
    sent_kiosk_user |= request.header("Authorization") == "Basic " + std::string(kKioskUser);
  EXPECT_TRUE(sent_kiosk_user);
}

}  // namespace
}  // namespace zk
