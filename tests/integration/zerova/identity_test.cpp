// Identity relays, the wallet payment request with its order numbers, and the wallet status poll.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/startup.hpp"
#include "zerova/identity_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using fake::Value;

// Accepts exactly 14 digits, so a caller's "R1" or the operator's "OP" can't pass for a generated
// reference. An id that is not a string makes get throw, which also fails the test.
bool IsNewReference(const Value& id) {
  const std::string text = id.get<std::string>();
  return text.size() == 14 && text.find_first_not_of("0123456789") == std::string::npos;
}

class IdentityTest : public fake::ZerovaTest {};

// Each relay is called twice: without an id, where it must make up a reference, and with "R9",
// which must reach the operator unchanged.
TEST_F(IdentityTest, RelaysSendTheirCommandWithTheReference) {
  struct Case {
    void (*handler)(http::Context&);
    Value request;  // without id
    Value command;  // what the operator receives, without id
  };
  // Commands are compared whole, so a field that should not be forwarded fails the row. The descr
  // sent to ajaxXypUpdateView is such a field: it is missing from the expected command.
  const std::vector<Case> cases = {
      {ajaxSSOView, Value::object(), {{"cmd", "get-sso-url"}}},
      {ajaxSSOResultView, {{"state", "st1"}}, {{"cmd", "get-sso-result"}, {"state", "st1"}}},
      {ajaxGSignView,
       {{"msisdn", "88110001"}, {"regnum", "УБ90010112"}},
       {{"cmd", "cloudsign"}, {"msisdn", "88110001"}, {"regnum", "УБ90010112"}}},
      {ajaxXypConfirmView,
       {{"regnum", "УБ90010112"}},
       {{"cmd", "check-xyp-confirm"}, {"regnum", "УБ90010112"}}},
      {ajaxXypUpdateView,
       {{"regnum", "УБ90010112"}, {"reason", "Шинэ Дугаар"}, {"descr", ""}},
       {{"cmd", "upd-xyp-confirm"}, {"regnum", "УБ90010112"}, {"reason", "Шинэ Дугаар"}}},
      {ajaxOTPView, {{"msisdn", "88110001"}}, {{"cmd", "send-otp"}, {"msisdn", "88110001"}}},
      {ajaxCheckOTPView,
       {{"msisdn", "88110001"}, {"otp", "1234"}},
       {{"cmd", "check-otp"}, {"msisdn", "88110001"}, {"otp", "1234"}}},
  };
  for (const Case& c : cases) {
    call(c.handler, c.request.dump());
    Value sent = operator_commands().back();
    EXPECT_TRUE(IsNewReference(sent["id"])) << sent.dump();
    // The generated id can't be known beforehand, so its form is checked first and it is then
    // removed to let the rest compare exactly.
    sent.erase("id");
    EXPECT_EQ(sent, c.command);

    Value with_id = c.request;
    with_id["id"] = "R9";
    call(c.handler, with_id.dump());
    EXPECT_EQ(operator_commands().back()["id"], "R9") << c.command.dump();
  }
}

// The id in the answer follows a different rule for each relay, so the four parts below can't be
// folded into one expectation.
TEST_F(IdentityTest, AnswersAreTheOperatorsWithTheirReferenceRules) {
  answer_operator("get-sso-url",
                  fake::json(200, R"({"code":"000","msg":"ok","emongolia":)"
                                  R"({"state":"st1","url":"http://x/login","status":"pending"}})"));
  const Value login = answer(call(ajaxSSOView, R"({"id":"R1"})"));
  // The operator's answer had no id; the one from the request is added.
  EXPECT_EQ(login["id"], "R1");
  EXPECT_EQ(login["emongolia"]["url"], "http://x/login");

  answer_operator("check-otp", fake::json(200, R"({"code":"003","msg":"OTP код буруу байна."})"));
  const Value checked =
      answer(call(ajaxCheckOTPView, R"({"msisdn":"88110001","otp":"9","id":"R1"})"));
  EXPECT_EQ(checked["code"], "003");
  // Here the request's "R1" is not returned: the answer carries a newly made reference.
  EXPECT_TRUE(IsNewReference(checked["id"])) << checked.dump();

  answer_operator("cloudsign",
                  fake::json(200, R"({"code":"000","id":"OP","sign_url":"http://x/s"})"));
  // The request's "R1" replaces the operator's own "OP", and the other fields pass through.
  EXPECT_EQ(answer(call(ajaxGSignView, R"({"msisdn":"88110001","id":"R1"})")),
            Value({{"code", "000"}, {"id", "R1"}, {"sign_url", "http://x/s"}}));

  const char* result = R"({"code":"000","id":"OP","emongolia":{"data":[{},{"services":{}}]}})";
  answer_operator("get-sso-result", fake::json(200, result));
  // This relay returns the operator's answer untouched, so "OP" stays although the request said
  // "R1".
  EXPECT_EQ(answer(call(ajaxSSOResultView, R"({"state":"st1","id":"R1"})")), Value::parse(result));
}

TEST_F(IdentityTest, RelayFailuresAnswerTheErrorForm) {
  const Value unreadable = answer(call(ajaxOTPView, "[1,"));
  EXPECT_EQ(unreadable["status"], false);
  EXPECT_EQ(unreadable["response"]["response_code"], "U001");
  // A body that can't be parsed is refused before anything is sent to the operator.
  EXPECT_TRUE(operator_api.requests().empty());

  // Valid JSON is not enough: an answer that is an array, empty or not, counts as a failure with
  // U004.
  answer_operator("check-xyp-confirm", fake::json(200, "[]"));
  EXPECT_EQ(answer(call(ajaxXypConfirmView, R"({"regnum":"A"})"))["response"]["response_code"],
            "U004");
  answer_operator("cloudsign", fake::json(200, R"(["not","an","object"])"));
  EXPECT_EQ(answer(call(ajaxGSignView, "{}"))["response"]["response_code"], "U004");
}

// Order numbers are five digits with leading zeros, from 00000 to 99998; 99999 is never given out.
TEST_F(IdentityTest, OrderNumbersRunToNinetyNineNinetyEightAndWrap) {
  struct Case {
    int before;
    const char* order;
  };
  for (const Case& c :
       std::vector<Case>{{0, "00001"}, {41, "00042"}, {99997, "99998"}, {99998, "00000"}}) {
    // The counter holds the last number used, so 41 gives "00042", and 99998 goes to "00000"
    // instead of 99999.
    glOrderID = c.before;
    EXPECT_EQ(NextPekkoOrderId(), c.order) << c.before;
  }
  // The last row left the counter at 0, so counting goes on normally after the wrap.
  EXPECT_EQ(NextPekkoOrderId(), "00001");
}

// Eight threads take 250 numbers each, 2000 in all: 99001 to 99998 are 998 of them, and 00000 to
// 01001 the other 1002. That is far less than a full cycle, so any repeat is a real collision.
TEST_F(IdentityTest, ConcurrentRequestsNeverShareAnOrderNumber) {
  glOrderID = 99000;  // the run crosses the wrap
  constexpr int kThreads = 8;
  constexpr int kEach = 250;
  // Sized before the threads start, so each one appends only to its own inner vector and no lock
  // is needed around the results.
  std::vector<std::vector<std::string>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(NextPekkoOrderId());
    });
  // The results may be read only after all threads have ended.
  for (auto& thread : threads) thread.join();

  std::set<std::string> distinct;
  for (const auto& numbers : taken) distinct.insert(numbers.begin(), numbers.end());
  // The set drops duplicates, so a shared number would make it smaller than 2000.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(distinct.count("99999"), 0u);
  // Shows that the run did cross the wrap; without this the check for 99999 could pass for want of
  // reaching it.
  EXPECT_EQ(distinct.count("00000"), 1u);
}

TEST_F(IdentityTest, WalletRequestCarriesTheOrderAndKeepsTheKeyOffTheConsole) {
  test::ChangeStartup([&](StartupSettings& s) { s.PekkoMerchantZerova = "MERCHANT-1"; });
  test::ChangeStartup([&](StartupSettings& s) { s.APIKey = "wallet-key-secret"; });
  // The next order number is then 00007.
  glOrderID = 6;
  wallet.always(fake::json(200, R"({"statusCode":200,"message":"Payment request created",)"
                                R"("data":{"requestId":"RQ1","status":"PENDING"}})"));
  ::testing::internal::CaptureStdout();
  const Value created =
      answer(call(ajaxGetPekkoRequest, R"({"amount":"1500","msisdn":"88110001"})"));
  // Taken before the ASSERT below, which could leave the test with the capture still open.
  const std::string console = ::testing::internal::GetCapturedStdout();

  const auto requests = wallet.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path(), "/jump/v1/spose/payment/request");
  const Value body = Value::parse(requests[0].body);
  EXPECT_EQ(body["orderId"], "00007");
  EXPECT_EQ(body["merchantId"], "MERCHANT-1");
  // The page sends the amount as text, and the wallet gets it as a number.
  EXPECT_EQ(body["amount"], 1500.0);
  EXPECT_EQ(body["notes"], "transaction done bySPOS");
  // The key does travel in the request body, so the "pekko req " line on the console can't be a
  // plain copy of that body.
  EXPECT_EQ(body["authorization"], "Basic wallet-key-secret");
  EXPECT_EQ(body["successUrl"], body["failureUrl"]);
  EXPECT_FALSE(body.contains("requestId"));
  // The reference made for the answer is not passed on to the wallet.
  EXPECT_FALSE(body.contains("id"));

  EXPECT_NE(console.find("pekko req "), std::string::npos) << console;
  EXPECT_EQ(console.find("wallet-key-secret"), std::string::npos) << console;
  EXPECT_EQ(created["statusCode"], 200);
  EXPECT_EQ(created["data"]["requestId"], "RQ1");
  EXPECT_TRUE(IsNewReference(created["id"])) << "the answer starts with a reference of its own";
}

TEST_F(IdentityTest, WalletAmountIsAFloatOrZero) {
  struct Case {
    const char* amount;
    double sent;
  };
  wallet.always(fake::json(200, R"({"statusCode":200})"));
  // The whole text must be a number: "12abc" gives 0, not 12. "nan" gives 0 as well, since JSON
  // has no such number.
  for (const Case& c : std::vector<Case>{
           {"1500", 1500}, {"12.5", 12.5}, {"abc", 0}, {"", 0}, {"12abc", 0}, {"nan", 0}}) {
    call(ajaxGetPekkoRequest, Value({{"amount", c.amount}}).dump());
    EXPECT_EQ(Value::parse(wallet.requests().back().body)["amount"].get<double>(), c.sent)
        << c.amount;
  }
}

TEST_F(IdentityTest, WalletRequestFailures) {
  // An amount given as a JSON number is refused with status 400 and no wallet request, whereas the
  // empty object below does reach the wallet.
  EXPECT_EQ(call(ajaxGetPekkoRequest, R"({"amount":1500})").status, 400);
  EXPECT_TRUE(wallet.requests().empty());
  wallet.always(fake::json(401, R"({"statusCode":401})"));
  // The wallet's 401 turns into U002 in the error form.
  EXPECT_EQ(answer(call(ajaxGetPekkoRequest, "{}"))["response"]["response_code"], "U002");
}

class PekkoPollTest : public IdentityTest {
 protected:
  Value poll(const std::string& body = R"({"requestId":"RQ1","id":"R1"})") {
    // Millisecond times keep the polling tests fast. The lambda captures nothing, so it converts
    // to the same plain function pointer type as the other handlers.
    return answer(call([](http::Context& c) { CheckPekkoResult(c, {5ms, 200ms}); }, body));
  }
};

TEST_F(PekkoPollTest, StopsAtTheFirstRefusal) {
  wallet.always(fake::json(200, R"({"statusCode":404,"message":"Payment request not found"})"));
  const Value status = poll();
  EXPECT_EQ(status["statusCode"], 404);
  const auto requests = wallet.requests();
  // The wallet would give the same answer again to a further poll, so a single request proves that
  // the 404 ended the loop.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/jump/v1/spose/payment/status?requestId=RQ1");
}

TEST_F(PekkoPollTest, WaitsThroughPendingAndEmptyAnswersUntilCompleted) {
  // The second answer has no data at all; it must count as still waiting, neither as an error nor
  // as the end.
  wallet.script(
      {fake::json(200, R"({"statusCode":200,"data":{"status":"PENDING"}})"),
       fake::json(200, R"({"statusCode":200})"),
       fake::json(200, R"({"statusCode":200,"data":{"status":"COMPLETED","paidAt":"x"}})")});
  const Value status = poll();
  EXPECT_EQ(status["data"]["status"], "COMPLETED");
  EXPECT_EQ(wallet.requests().size(), 3u);
}

// The timeout message is put into the last status received, so the page still sees that the
// payment was PENDING.
TEST_F(PekkoPollTest, GivesUpAtTheLimitWithTheLastStatus) {
  wallet.always(fake::json(200, R"({"statusCode":200,"type":"payment_status",)"
                                R"("data":{"status":"PENDING"}})"));
  const Value status = poll();
  EXPECT_EQ(status["message"], "Pekko API Response Timeout.");
  EXPECT_EQ(status["data"]["status"], "PENDING");
  // How many polls fit into the limit depends on the machine, so only a lower bound is checked.
  EXPECT_GE(wallet.requests().size(), 1u);
}

TEST_F(PekkoPollTest, FailuresAnswerTheErrorForm) {
  wallet.always(fake::drop());
  EXPECT_EQ(poll()["response"]["response_code"], "U004");
  const std::size_t asked = wallet.requests().size();
  // A dropped connection ends the poll at once and is not retried.
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(poll("{")["response"]["response_code"], "U001");
  // The unreadable body added no request, so the count is still the one from the dropped poll.
  EXPECT_EQ(wallet.requests().size(), asked);
}

}  // namespace
}  // namespace zk
