/*
 * Records answers, sales and exchanges, then looks for the resulting lines in the text that
 * Exposition returns. The counters belong to the process and are not reset between tests, so the
 * expected totals hold only while no other test counts under the same labels. Gauges differ: the
 * caller passes them to Exposition as samples.
 */
#include "core/metrics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zk::metrics {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The first digit of the status picks the class, and 600 falls under "other". Each class is
// counted once, so each series must stand at 1.
TEST(Metrics, AnswersCountByStatusClass) {
  struct Case {
    int status;
    const char* line;
  };
  for (const Case& c :
       {Case{101, "{code=\"1xx\",group=\"/t\"} 1\n"}, Case{200, "{code=\"2xx\",group=\"/t\"} 1\n"},
        Case{304, "{code=\"3xx\",group=\"/t\"} 1\n"}, Case{404, "{code=\"4xx\",group=\"/t\"} 1\n"},
        Case{503, "{code=\"5xx\",group=\"/t\"} 1\n"},
        Case{600, "{code=\"other\",group=\"/t\"} 1\n"}}) {
    AnswerCounters("/t").Count(c.status);
    // The line break in the expected text ends the number; without it a count of 10 would also
    // match.
    EXPECT_THAT(Exposition({}), HasSubstr(std::string("zerkiosk_http_answers_total") + c.line))
        << c.status;
  }
}

TEST(Metrics, SalesCountByServiceMeansAndOutcome) {
  // Two equal sales add up in one series, while another outcome opens its own. Labels are written
  // as means, outcome, service, which is not the order of the arguments.
  CountSale("Zerova нэгж", "card", SaleOutcome::Approved);
  CountSale("Zerova нэгж", "card", SaleOutcome::Approved);
  CountSale("Zerova нэгж", "card", SaleOutcome::OperatorRefused);
  CountSale("Шинэ дугаар", "free", SaleOutcome::Settled);
  const std::string text = Exposition({});
  for (const char* line : {
           "zerkiosk_sales_total{means=\"card\",outcome=\"approved\",service=\"Zerova нэгж\"} 2\n",
           "zerkiosk_sales_total{means=\"card\",outcome=\"operator_refused\",service=\"Zerova "
           "нэгж\"} 1\n",
           "zerkiosk_sales_total{means=\"free\",outcome=\"settled\",service=\"Шинэ дугаар\"} 1\n",
       })
    EXPECT_THAT(text, HasSubstr(line));
}

// A loopback answer lands in the millisecond buckets, a slow remote one in the seconds.
TEST(Metrics, ExchangesCountByPeerAndResultWithTheirTime) {
  // Buckets are cumulative, each counting the times up to its bound: 3 ms is missing at 0.0025 and
  // present at 0.005, and 45 s is missing at 30 and present at 60.
  ObserveExchange(Peer::Device, ExchangeResult::Ok, 3ms);
  ObserveExchange(Peer::Operator, ExchangeResult::Timeout, 45s);
  const std::string text = Exposition({});
  for (const char* line : {
           "zerkiosk_peer_exchanges_total{peer=\"device\",result=\"ok\"} 1\n",
           "zerkiosk_peer_exchanges_total{peer=\"operator\",result=\"timeout\"} 1\n",
           "zerkiosk_peer_exchange_seconds_bucket{peer=\"device\",le=\"0.0025\"} 0\n",
           "zerkiosk_peer_exchange_seconds_bucket{peer=\"device\",le=\"0.005\"} 1\n",
           "zerkiosk_peer_exchange_seconds_bucket{peer=\"operator\",le=\"30\"} 0\n",
           "zerkiosk_peer_exchange_seconds_bucket{peer=\"operator\",le=\"60\"} 1\n",
       })
    EXPECT_THAT(text, HasSubstr(line));
}

TEST(Metrics, SamplesAreGaugesWithTheirHelp) {
  const std::string text = Exposition({{"zerkiosk_sim_stock", "SIM cards left", 7}});
  EXPECT_THAT(text, HasSubstr("# HELP zerkiosk_sim_stock SIM cards left\n"
                              "# TYPE zerkiosk_sim_stock gauge\n"
                              "zerkiosk_sim_stock 7\n"));
  // Present without being passed in as a sample.
  EXPECT_THAT(text, HasSubstr("# TYPE zerkiosk_build_info gauge\n"));
}

}  // namespace
}  // namespace zk::metrics
