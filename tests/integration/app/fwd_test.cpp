// POST /fwd over a real socket: closed without a token, refused with a wrong one, the five
// commands with the right one; and the management listener, which serves /fwd and nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../unit/settings/settings_testing.hpp"
#include "app/app.hpp"
#include "app/management_listener.hpp"
#include "core/base64.hpp"
#include "core/globals.hpp"
#include "http/client.hpp"
#include "http/server.hpp"
#include "log/log.hpp"
#include "settings/fwd_token.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

// The tests send this value in the Authorization header, while the settings store is given only
// FwdTokenDigest of it.
constexpr const char* kToken = "9f2c4e1ab37d05c6e8f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7";

// Every line of the standard logger and the service logger.
class LogCapture : public ServiceLogger {
 public:
  LogCapture() {
    SetStdLogOutput([this](std::string_view line) { add(std::string(line)); });
    glLog = this;
  }
  ~LogCapture() override {
    glLog = nullptr;
    SetStdLogOutput(nullptr);
  }
  void Info(const std::string& m) override { add("I " + m); }
  void Error(const std::string& m) override { add("E " + m); }
  // Returns a copy made under the lock, so the caller can search it while the server goes on
  // logging.
  std::string all() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  void add(const std::string& line) {
    std::lock_guard lock(mu_);
    text_ += line + "\n";
  }
  std::mutex mu_;
  std::string text_;
};

// The updater's double: a check with a set outcome, and a restart that is only counted.
struct UpdaterDouble {
  MaybeFailure outcome;
  std::atomic<int> checks = 0;
  std::mutex mu;
  std::condition_variable cv;
  int restarts = 0;

  SelfUpdater updater() {
    return {[this] {
              ++checks;
              return outcome;
            },
            [this] {
              std::lock_guard lock(mu);
              ++restarts;
              cv.notify_all();
            }};
  }
  // Blocks until a restart has been counted, without a time limit, so call it only where one must
  // come. The predicate also covers a restart that came before the wait began.
  void waitForRestart() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return restarts > 0; });
  }
};

// Runs a real server on a thread of its own for each test and talks to it through an HTTP client.
// No token is configured at the start; a test that needs one calls configureToken().
class Fwd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZERKIOSK_MONITOR_URL", "http://127.0.0.1:9", 1);  // the menu fetch fails at once
    app = BuildApp(true, update.updater());
    serve(app->router, KioskServerOptions("127.0.0.1:0"));
  }
  // stop() lets run() return, so that join() can finish. Both must happen before the members go:
  // destroying a joinable std::thread ends the process, and the server uses a router it does not
  // own.
  void TearDown() override {
    server->stop();
    thread.join();
  }

  // Port 0 in the options lets the system choose a free port, which listen() returns. That call
  // comes before the thread starts, so base is complete before a test sends anything. The router
  // must outlive the server.
  void serve(const http::Router& router, http::ServerOptions options) {
    server = std::make_unique<http::Server>(router, std::move(options));
    base = "http://127.0.0.1:" + std::to_string(server->listen());
    thread = std::thread([this] { server->run(); });
  }

  // Tests call this after SetUp, so the digest has to take effect on a server that is already
  // running.
  static void configureToken() {
    WriteRegistry("kioskSettings", kFwdTokenSHA256, FwdTokenDigest(kToken));
  }

  // An empty authorization or host sends no such header from here, which differs from sending one
  // with an empty value.
  http::ClientResponse send(const std::string& method, const std::string& path,
                            const std::string& body, const std::string& authorization,
                            const std::string& host = "") {
    http::ClientRequest request(method, base + path, body);
    if (!authorization.empty()) request.headers.add("Authorization", authorization);
    if (!host.empty()) request.headers.add("Host", host);
    return client.send(request);
  }
  http::ClientResponse fwd(const Json& command, const std::string& authorization) {
    return send("POST", "/fwd", command.dump(), authorization);
  }
  // Expects 200 even for a command that fails: past the token check, a failure is told by "status"
  // and "msg" in the body.
  Json command(const Json& body) {
    const auto reply = fwd(body, std::string("Bearer ") + kToken);
    EXPECT_EQ(reply.code, 200) << body.dump() << reply.body;
    return Json::parse(reply.body);
  }

  testing::TempRegistry registry;
  // Declared before app, so it is destroyed after it; the app holds callbacks into this object.
  UpdaterDouble update;
  std::unique_ptr<App> app;
  std::unique_ptr<http::Server> server;
  std::thread thread;
  std::string base;
  http::HttpClient client{std::chrono::seconds(30), "ZERKIOSK_TEST_CLIENT_TIMEOUT_MS"};
};

const Json kInit = {{"service_name", "init"},
                    {"service_params", {{"username", "operator"}, {"password", "s3cr3t-pw"}}}};

// A refused call changes nothing and starts nothing, whatever it asked for.
void expectRefused(const http::ClientResponse& reply, const std::string& why) {
  EXPECT_EQ(reply.code, 401) << why;
  EXPECT_EQ(reply.body, "unauthorized\n") << why;
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), "") << why;
}

// Nine calls, three bodies with three headers. With no digest stored even kToken is refused, and
// an empty bearer token must not pass as equal to the missing setting.
TEST_F(Fwd, IsClosedWhileNoTokenIsConfigured) {
  LogCapture log;
  for (const Json& body :
       {Json{{"service_name", "version"}}, Json{{"service_name", "update"}}, kInit})
    for (const std::string& authorization :
         {std::string(), std::string("Bearer ") + kToken, std::string("Bearer ")})
      expectRefused(fwd(body, authorization), body.dump() + " " + authorization);
  EXPECT_EQ(update.checks, 0);
  EXPECT_NE(log.all().find("fwd refused: no management token is configured"), std::string::npos);
}

TEST_F(Fwd, RefusesAnyOtherTokenWithoutLoggingIt) {
  configureToken();
  LogCapture log;
  // Near misses around the right token: no header, the scheme alone, another scheme, no scheme,
  // one character too many, the first character missing, and a different token.
  const std::string refused[] = {
      "",
      "Bearer",
      std::string("Basic ") + kToken,
      kToken,
      std::string("Bearer ") + kToken + "0",
      std::string("Bearer ") + std::string(kToken).substr(1),
      "Bearer wrong-token-presented",
  };
  for (const std::string& authorization : refused) {
    expectRefused(fwd(kInit, authorization), authorization);
    expectRefused(fwd({{"service_name", "update"}}, authorization), authorization);
  }
  EXPECT_EQ(update.checks, 0);
  const std::string lines = log.all();
  EXPECT_NE(lines.find("fwd refused: no bearer token presented"), std::string::npos) << lines;
  EXPECT_NE(lines.find("fwd refused: the token presented is not the configured one"),
            std::string::npos);
  // The password stands in the body of each refused init, so this also shows that refused bodies
  // are not logged.
  for (const char* secret : {"wrong-token-presented", "s3cr3t-pw", "Basic "})
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
}

TEST_F(Fwd, TheRefusalAsksForABearerToken) {
  // The answer's headers, as the handler leaves them.
  http::Request request{"POST", "/fwd", "/fwd", "", {}, R"({"service_name":"version"})"};
  request.headers.add("Host", "127.0.0.1:8080");
  // Goes straight to the router, without the socket. No token is configured here, so the header
  // must be present on that refusal too.
  const http::Response answer = http::handle_request(app->router, request, {});
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.headers.get("WWW-Authenticate"), "Bearer");
}

TEST_F(Fwd, AnswersTheCommandsWithTheRightToken) {
  configureToken();
  // Comparing the dumped text fixes the order of the keys as well as their values. The second call
  // shows that command names are case-sensitive: "Version" is an unknown command.
  EXPECT_EQ(command({{"service_name", "version"}}).dump(),
            R"({"status":true,"response":{"fwd":"kiosk","version":"zervo.1.0.3.80"}})");
  EXPECT_EQ(command({{"service_name", "Version"}}).dump(),
            R"({"status":false,"response":{"fwd":"kiosk"},)"
            R"("msg":{"error_code":"098","error_msg":"sevice_name олдсонгүй"}})");
  glFwdKioskSim.set("41");
  EXPECT_EQ(command({{"service_name", "sim"}})["response"],
            (Json{{"fwd", "kiosk"}, {"simcount", "41"}}));
  // The scheme's name is not case-sensitive.
  EXPECT_EQ(fwd({{"service_name", "version"}}, std::string("bearer ") + kToken).code, 200);

  // A body that is not JSON gets 400, unlike an unknown command, which gets 200 with a false
  // status.
  const auto notJson = send("POST", "/fwd", "version please", std::string("Bearer ") + kToken);
  EXPECT_EQ(notJson.code, 400);
  EXPECT_EQ(update.checks, 0);
}

TEST_F(Fwd, InitStoresTheCredentialAndLogsNoPassword) {
  configureToken();
  LogCapture log;
  // A credential stored beforehand makes it visible that an incomplete init leaves the old one in
  // place. The bodies lack the password, give it as null, pass an array for the parameters, or
  // leave them out.
  WriteRegistry("kioskSettings", "KioskUser", "b2xkOm9sZA==");
  const Json incomplete[] = {
      {{"service_name", "init"}, {"service_params", {{"username", "operator"}}}},
      {{"service_name", "init"},
       {"service_params", {{"username", "operator"}, {"password", nullptr}}}},
      {{"service_name", "init"}, {"service_params", {1, 2}}},
      {{"service_name", "init"}},
  };
  for (const Json& body : incomplete) {
    EXPECT_EQ(command(body).dump(),
              R"({"status":false,"response":{"fwd":"kiosk"},)"
              R"("msg":{"error_code":"E016","error_msg":"JSON хөрвүүлхэд алдаа гарлаа!."}})")
        << body.dump();
    EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), "b2xkOm9sZA==");
  }
  EXPECT_EQ(command(kInit).dump(), R"({"status":true,"response":{"fwd":"kiosk"}})");
  // User name and password are joined by a colon and then encoded, so the numbers 7 and 1234 below
  // are stored as the encoding of "7:1234".
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), Base64Encode("operator:s3cr3t-pw"));
  // Values that are no strings are stored as their JSON text.
  command({{"service_name", "init"}, {"service_params", {{"username", 7}, {"password", 1234}}}});
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), Base64Encode("7:1234"));

  const std::string lines = log.all();
  EXPECT_NE(lines.find("*** FWD init"), std::string::npos);
  EXPECT_NE(lines.find("*** fwdreq.ServiceParams['username']: operator"), std::string::npos);
  EXPECT_EQ(lines.find("s3cr3t-pw"), std::string::npos) << lines;
  // Base64 can be decoded by anyone, so the encoded credential must stay out of the log just like
  // the password.
  EXPECT_EQ(lines.find(Base64Encode("operator:s3cr3t-pw")), std::string::npos) << lines;
}

// Both sections hold a KioskUser key. Reset clears the one in TokenSettings, which then reads as
// empty, and leaves the one that init writes.
TEST_F(Fwd, ResetDeletesTheTokenSectionsCredentialOnly) {
  configureToken();
  WriteRegistry("TokenSettings", "KioskUser", "dG9rZW46dXNlcg==");
  WriteRegistry("kioskSettings", "KioskUser", "b3BlcmF0b3I6cHc=");
  EXPECT_EQ(command({{"service_name", "reset"}}).dump(),
            R"({"status":true,"response":{"fwd":"kiosk"}})");
  EXPECT_EQ(ReadRegistry("TokenSettings", "KioskUser"), "");
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), "b3BlcmF0b3I6cHc=");
  // Nothing to delete is no failure.
  EXPECT_EQ(command({{"service_name", "reset"}})["status"], true);
}

TEST_F(Fwd, UpdateAnswersTheCheckAndRestartsOnlyAfterASuccess) {
  configureToken();
  LogCapture log;
  update.outcome = "*** Suuliin [zervo.1.0.3.80] version ajillaj bn";
  EXPECT_EQ(command({{"service_name", "update"}}).dump(),
            R"({"status":false,"response":{"fwd":"kiosk"},"msg":{"error_code":"E005",)"
            R"("error_msg":"*** Suuliin [zervo.1.0.3.80] version ajillaj bn"}})");
  EXPECT_NE(log.all().find("update error : *** Suuliin [zervo.1.0.3.80] version ajillaj bn"),
            std::string::npos);

  // The first reply already carried the old outcome, so no check is reading it while it changes.
  update.outcome.reset();
  EXPECT_EQ(command({{"service_name", "update"}}).dump(),
            R"({"status":true,"response":{"fwd":"kiosk"}})");
  // The restart runs on another thread and may come after the reply, so wait before counting. Two
  // checks and one restart then show that the failed check started none.
  update.waitForRestart();
  EXPECT_EQ(update.checks, 2);
  EXPECT_EQ(update.restarts, 1);
  EXPECT_NE(log.all().find("I update command"), std::string::npos);
}

// Replaces the SetUp of Fwd without calling it: no App is built and app stays null, so tests here
// must not use it. TearDown is inherited and stops the server before router is destroyed.
class ManagementListener : public Fwd {
 protected:
  void SetUp() override {
    RegisterManagementRoutes(router, update.updater());
    serve(router, ManagementServerOptions("127.0.0.1:0"));
  }
  http::Router router;
};

TEST_F(ManagementListener, ServesFwdAloneToCallersOfAnyHostName) {
  configureToken();
  const std::string bearer = std::string("Bearer ") + kToken;
  const auto version =
      send("POST", "/fwd", R"({"service_name":"version"})", bearer, "kiosk-17.branch.example");
  EXPECT_EQ(version.code, 200);
  EXPECT_EQ(Json::parse(version.body)["response"]["version"], "zervo.1.0.3.80");
  expectRefused(fwd(kInit, "Bearer not-it"), "wrong token");

  struct Case {
    const char* method;
    const char* path;
  };
  // The right token is sent each time, so a 404 means the route is missing, not that the caller
  // was refused. GET /fwd counts as missing too, because only POST is served.
  for (const Case& c : {Case{"GET", "/"}, Case{"GET", "/fwd"}, Case{"POST", "/ajax/get-locale"},
                        Case{"GET", "/css/kiosk.css"}, Case{"GET", "/zerova/home"}})
    EXPECT_EQ(send(c.method, c.path, "", bearer).code, 404) << c.method << " " << c.path;
}

// Without the variable the address is empty; with it, host and port come back unchanged as one
// string.
TEST(ManagementListenAddress, IsOffUnlessConfigured) {
  testing::ScopedEnv unset("ZERKIOSK_MANAGEMENT_LISTEN", std::nullopt);
  EXPECT_EQ(ManagementListenAddress(), "");
  testing::ScopedEnv set("ZERKIOSK_MANAGEMENT_LISTEN", "127.0.0.2:8443");
  EXPECT_EQ(ManagementListenAddress(), "127.0.0.2:8443");
}

}  // namespace
}  // namespace zk
