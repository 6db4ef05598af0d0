// GET /metrics and GET /healthz over real sockets: the metrics on the management listener alone and
// only with the management token, the figures they carry, and health on both listeners.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../unit/sale/journal_testing.hpp"
#include "../../unit/settings/settings_testing.hpp"
#include "app/app.hpp"
#include "app/management_listener.hpp"
#include "core/globals.hpp"
#include "http/client.hpp"
#include "http/server.hpp"
#include "sale/sale_journal.hpp"
#include "settings/fwd_token.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "5b7e0c1d2e3f405162738495a6b7c8d9e0f1021324354657687980a1b2c3d4e5";

// One listener on a free port, served on a thread of its own.
class Listener {
 public:
  Listener(const http::Router& router, http::ServerOptions options)
      : server_(router, std::move(options)),
        base_("http://127.0.0.1:" + std::to_string(server_.listen())),
        thread_([this] { server_.run(); }) {}
  ~Listener() {
    server_.stop();
    thread_.join();
  }

  http::ClientResponse get(const std::string& path, const std::string& authorization = "") const {
    http::ClientRequest request("GET", base_ + path);
    if (!authorization.empty()) request.headers.add("Authorization", authorization);
    return client_.send(request);
  }

 private:
  http::Server server_;
  std::string base_;
  std::thread thread_;
  http::HttpClient client_{std::chrono::seconds(30), "ZERKIOSK_TEST_CLIENT_TIMEOUT_MS"};
};

// The management listener, the page listener beside it, a fresh settings store and journal.
class Fleet : public ::testing::Test {
 protected:
  Fleet() {
    SetJournalFile(journal.string());
    ::setenv("ZERKIOSK_MONITOR_URL", "http://127.0.0.1:9", 1);  // the menu fetch fails at once
    WriteRegistry("kioskSettings", kFwdTokenSHA256, FwdTokenDigest(kToken));
  }
  ~Fleet() override { SetJournalFile(""); }

  // Starts the kiosk's own listener and waits until its I/O loop has turned once.
  void startKiosk() {
    app = BuildApp(true, SelfUpdater{});
    http::ServerOptions options = KioskServerOptions("127.0.0.1:0");
    options.renderer = [this](const std::string& name, const Json& data) {
      return app->Render(name, data);
    };
    kiosk = std::make_unique<Listener>(app->router, std::move(options));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (management.get("/healthz").code != 200 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string metrics() const {
    const auto reply = management.get("/metrics", std::string("Bearer ") + kToken);
    EXPECT_EQ(reply.code, 200) << reply.body;
    return reply.body;
  }

  testing::TempRegistry registry;
  std::filesystem::path journal = registry.dir.path / "journal.db";
  // Complete before its listener serves it.
  http::Router managementRouter = [] {
    http::Router router;
    RegisterManagementRoutes(router, SelfUpdater{});
    return router;
  }();
  Listener management{managementRouter, ManagementServerOptions("127.0.0.1:0")};
  std::unique_ptr<App> app;
  std::unique_ptr<Listener> kiosk;
};

// First in this file: the kiosk's loop beats process-wide, and no kiosk listener has run yet here.
TEST_F(Fleet, HealthIsDownUntilTheKioskLoopTurns) {
  const auto reply = management.get("/healthz");
  EXPECT_EQ(reply.code, 503);
  EXPECT_EQ(reply.body, "down: the I/O loop does not answer\n");
}

TEST_F(Fleet, HealthIsUpOnBothListenersWithoutAToken) {
  startKiosk();
  for (const Listener* listener : {&management, kiosk.get()}) {
    const auto reply = listener->get("/healthz");
    EXPECT_EQ(reply.code, 200);
    EXPECT_EQ(reply.body, "up\n");
  }
  EXPECT_TRUE(std::filesystem::exists(journal)) << "the check opens the journal for writing";
}

TEST_F(Fleet, HealthIsDownWhenTheJournalOrTheSettingsCannotBeWritten) {
  startKiosk();
  // A folder in the way is refused to root too, unlike a file mode.
  const std::filesystem::path blocker = registry.dir.path / "not-a-folder";
  testing::writeFile(blocker, "x");
  struct Case {
    void (*point)(std::string);
    const char* why;
  };
  for (const Case& c : {Case{SetJournalFile, "the sale journal cannot be written"},
                        Case{SetRegistryFile, "the settings store cannot be written"}}) {
    c.point((blocker / "store.db").string());
    for (const Listener* listener : {&management, kiosk.get()}) {
      const auto reply = listener->get("/healthz");
      EXPECT_EQ(reply.code, 503) << c.why;
      EXPECT_EQ(reply.body, std::string("down: ") + c.why + "\n");
    }
    c.point(c.point == SetJournalFile ? journal.string() : registry.file.string());
  }
  EXPECT_EQ(management.get("/healthz").code, 200);
}

TEST_F(Fleet, MetricsAreForTheManagementTokenOnTheManagementListenerOnly) {
  startKiosk();
  const auto page = kiosk->get("/metrics", std::string("Bearer ") + kToken);
  EXPECT_EQ(page.code, 404);
  EXPECT_THAT(page.body, Not(HasSubstr("zerkiosk_")));

  for (const std::string& authorization :
       {std::string(), std::string("Bearer wrong"), std::string("Basic ") + kToken}) {
    const auto refused = management.get("/metrics", authorization);
    EXPECT_EQ(refused.code, 401) << authorization;
    EXPECT_EQ(refused.body, "unauthorized\n");
  }

  const auto reply = management.get("/metrics", std::string("Bearer ") + kToken);
  EXPECT_EQ(reply.code, 200);
}

TEST_F(Fleet, MetricsCarryTheKiosksFigures) {
  // Two sales the journal lists as not settled, and one settled.
  testing::JournalTakenSale(testing::SampleSale("20240501000001"));
  const std::int64_t settled = testing::JournalTakenSale(testing::SampleSale("20240501000002"));
  JournalOperatorOutcome(settled, "000", "BILL-1");
  JournalConfirmationSent(settled, true, "");
  const std::int64_t refused = testing::JournalTakenSale(testing::SampleSale("20240501000003"));
  JournalOperatorOutcome(refused, "051", "refused");
  WriteRegistry("kioskSettings", "kioskSim", "4");

  startKiosk();  // its start-up asks the monitor for the menu, which fails at once
  EXPECT_EQ(kiosk->get("/").code, 200);  // the start page reads the SIM stock
  EXPECT_EQ(kiosk->get("/no/such/page").code, 404);

  const std::string text = metrics();
  const std::string buildInfo = "zerkiosk_build_info{build_date=\"" + std::string(glBuildDate) +
                                "\",version=\"zervo.1.0.3.80\"} 1\n";
  for (const std::string& line : std::vector<std::string>{
           buildInfo,
           "zerkiosk_unsettled_sales 2\n",
           "zerkiosk_sim_stock 4\n",
           "zerkiosk_peer_exchanges_total{peer=\"monitor\",result=\"error\"} 1\n",
           "zerkiosk_peer_exchange_seconds_count{peer=\"monitor\"} 1\n",
           "zerkiosk_http_answers_total{code=\"2xx\",group=\"/\"} 1\n",
           "zerkiosk_http_answers_total{code=\"4xx\",group=\"none\"} 1\n",
           "# TYPE process_start_time_seconds gauge\n",
           "# TYPE zerkiosk_watchdog_last_feed_age_seconds gauge\n",
       })
    EXPECT_THAT(text, HasSubstr(line));
}

TEST_F(Fleet, TheUnsettledCountIsTheJournalsAtEachScrape) {
  EXPECT_THAT(metrics(), HasSubstr("zerkiosk_unsettled_sales 0\n")) << "no journal yet";
  const std::int64_t id = testing::JournalTakenSale(testing::SampleSale("20240501000009"));
  EXPECT_THAT(metrics(), HasSubstr("zerkiosk_unsettled_sales 1\n"));
  JournalOperatorOutcome(id, "000", "BILL-9");
  JournalConfirmationSent(id, true, "");
  EXPECT_THAT(metrics(), HasSubstr("zerkiosk_unsettled_sales 0\n"));
}

}  // namespace
}  // namespace zk
