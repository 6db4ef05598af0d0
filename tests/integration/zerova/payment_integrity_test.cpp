// Payment integrity through the production application on a socket: a QR charge only for a payment
// the kiosk itself saw paid, once; no charge without an amount and a reference; every device sale
// journalled before it is asked for, and its outcome after, unknown ones included.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../kiosk/kiosk_server.hpp"
#include "sale/sale_journal.hpp"
#include "support/full_disk.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using fake::Reply;

// The requests' id, the QR sale's db_ref_no and the device's answers all use this value. Tests
// that need another reference change its last digit.
constexpr const char* kReference = "20240501120000";

// The device's paid inquiry answer, as the page passes it on.
const Json kPaid = {{"status", true},
                    {"response",
                     {{"db_ref_no", kReference},
                      {"trace_no", "000777"},
                      {"rrn", "413800000001"},
                      {"response_code", "000"},
                      {"response_msg", "PAID"},
                      {"pan", "PASS APP"},
                      {"merchant_name", "ZEROVA KIOSK"},
                      {"model", "PASS QR"},
                      {"operation", "QR SALE"},
                      {"term_app_name", "HLV POS"},
                      {"version", "2.4.1"}}}};

// The pan is a full sixteen-digit number here, unlike the "PASS APP" text in kPaid.
const Json kApprovedCardSale = {{"status", true},
                                {"response",
                                 {{"db_ref_no", kReference},
                                  {"trace_no", "000123"},
                                  {"rrn", "413700000001"},
                                  {"response_code", "000"},
                                  {"pan", "4212345678905678"},
                                  {"merchant_name", "ZEROVA KIOSK"},
                                  {"model", "PAX S300"},
                                  {"operation", "SALE"},
                                  {"term_app_name", "HLV POS"},
                                  {"version", "2.4.1"}}}};

constexpr const char* kOperatorPaid =
    R"({"code":"000","msg":"Амжилттай","id":"x","vatresponse":{"billId":"BILL-1"}})";

// One charge endpoint and a request body the page would post to it.
struct Endpoint {
  std::string path;
  Json body;
};

// The amount matches the "100000" the tests pass to pay_by_qr(). A QR charge is taken only when
// the two agree, so they have to be changed together.
Json TopUp(const std::string& reference = kReference) {
  return {{"company", "Zerova"}, {"msisdn", "85110001"}, {"amount", "100000"},
          {"vattype", "P"},      {"id", reference},      {"entrno", "5002001"}};
}

// The reference is fixed, so two paid restores in one test need separate journals. An amount of
// "0" makes the SIM free.
Json Restore(const std::string& amount) {
  return {{"msisdn", "88110001"}, {"imsi", "428990123456011"}, {"amount", amount},
          {"entrno", "3001245"},  {"id", kReference},          {"vattype", "P"},
          {"vatregno", ""}};
}

// The QR charge endpoints, each with the paid inquiry answer as "saleresp".
std::vector<Endpoint> QrCharges() {
  // Tests pick endpoints by position: index 0 is the charge that ends in a confirmation, index 1
  // the bill payment that needs none. Reordering the list would change what they test.
  std::vector<Endpoint> endpoints = {{"/zerova/ajax/pass-charge", TopUp()},
                                     {"/zerova/ajax/pass-send-payment", TopUp()},
                                     {"/zerova/ajax/pass-dealer-charge", TopUp()}};
  for (Endpoint& e : endpoints) e.body["saleresp"] = kPaid;
  return endpoints;
}

// The fake device answers by service name and the fake operator gives one reply to every command,
// while the journal lives in a folder made for the test. Tests change the replies between posts
// and then read the journal and the recorded requests.
class PaymentIntegrityTest : public fake::KioskServerTest {
 protected:
  void SetUp() override {
    KioskServerTest::SetUp();
    // mkdtemp() writes the chosen name over the XXXXXX in this buffer, so it must be a writable
    // string, and dir_ is taken from it only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "zk-pay-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    SetJournalFile((dir_ / "journal.db").string());

    answer_device("passMpmSaleQr", fake::DeviceReply(true, {{"db_ref_no", kReference},
                                                            {"payment_request_id", "PR-1"},
                                                            {"response_code", "000"}}));
    answer_device("passInquiry", fake::json(200, kPaid.dump()));
    answer_device("doSaleTransaction", fake::json(200, kApprovedCardSale.dump()));
    // The card sale goes to the device service of the kiosk mode, the QR sale to the other.
    for (fake::FakePeer* peer : {&device, &kiosk_device})
      peer->handle([this](const fake::ReceivedRequest& r) {
        // A service without a reply of its own is answered with status true and code 000. That is
        // how confirmSaleCompleted succeeds without being set up.
        return reply(device_replies_, fake::DeviceCommand(r).ServiceName,
                     R"({"status":true,"response":{"response_code":"000"}})");
      });
    answer_operator(fake::json(200, kOperatorPaid));
    operator_api.handle([this](const fake::ReceivedRequest&) {
      // The peer answers while the test may be setting the next reply, so the reply is copied out
      // under the lock.
      const std::lock_guard lock(mu_);
      return operator_reply_;
    });
  }

  void TearDown() override {
    // The journal is detached from the folder before the folder is deleted.
    SetJournalFile("");
    std::filesystem::remove_all(dir_);
    KioskServerTest::TearDown();
  }

  // Replaces the reply for later requests of this service; other services keep theirs. The same
  // lock is taken in reply(), which the peers call.
  void answer_device(const std::string& service_name, Reply reply) {
    const std::lock_guard lock(mu_);
    device_replies_[service_name] = std::move(reply);
  }
  void answer_operator(Reply reply) {
    const std::lock_guard lock(mu_);
    operator_reply_ = std::move(reply);
  }

  // What the page does before a QR charge: create the QR sale, then ask whether it is paid.
  Json pay_by_qr(const std::string& amount) {
    post("/ajax/pass_mpmsale",
         Json{{"db_ref_no", kReference}, {"zer_phone", "85110001"}, {"zer_amount", amount}}.dump());
    // The returned body is what the page would hand back as saleresp. The payment request is fixed
    // to PR-1, the one the fake device gives out in SetUp().
    return Json::parse(post("/ajax/pass_inquiry",
                            Json{{"db_ref_no", kReference}, {"payment_request_id", "PR-1"}}.dump())
                           .body);
  }

  Json charge(const Endpoint& endpoint) {
    return Json::parse(post(endpoint.path, endpoint.body.dump()).body);
  }

  // Gathers from both device services, as card and QR sales go to different ones. The first
  // service's requests come before the second's, so the result is fit for counting but does not
  // show the order between the two.
  std::vector<std::string> device_commands(const std::string& service_name) const {
    std::vector<std::string> named;
    for (const fake::FakePeer* peer : {&device, &kiosk_device})
      for (const auto& r : peer->requests())
        if (fake::DeviceCommand(r).ServiceName == service_name) named.push_back(r.body);
    return named;
  }

  std::filesystem::path dir_;

  std::vector<JournalEntry> journal() const {
    // Until a first entry is written there may be no file, and that counts as an empty journal.
    // The argument false asks for all entries, settled ones too.
    return std::filesystem::exists(dir_ / "journal.db") ? ListJournal(false)
                                                        : std::vector<JournalEntry>();
  }

 private:
  Reply reply(const std::map<std::string, Reply>& replies, const std::string& name,
              const char* otherwise) {
    const std::lock_guard lock(mu_);
    const auto found = replies.find(name);
    return found != replies.end() ? found->second : fake::json(200, otherwise);
  }

  // Guards both reply members, which the test writes and the fake peers read.
  std::mutex mu_;
  std::map<std::string, Reply> device_replies_;
  Reply operator_reply_;
};

// The refusal of a QR charge the kiosk holds no paid inquiry for.
void ExpectRefusedQrCharge(const Json& answer, const std::string& what) {
  // The message is checked along with the code because the card refusal below shares U009.
  EXPECT_EQ(answer["status"], false) << what;
  EXPECT_EQ(answer["response"]["response_code"], "U009") << what;
  EXPECT_EQ(answer["response"]["response_msg"], "АЛДАА.") << what;
}

TEST_F(PaymentIntegrityTest, AQrChargeWithoutTheKiosksOwnInquiryIsRefused) {
  // The bodies carry a perfectly formed paid answer. It must count for nothing, because the kiosk
  // itself has made no inquiry.
  for (const Endpoint& endpoint : QrCharges())
    ExpectRefusedQrCharge(charge(endpoint), endpoint.path);
  EXPECT_TRUE(operator_api.requests().empty());
  EXPECT_TRUE(device.requests().empty());
  EXPECT_TRUE(kiosk_device.requests().empty());
  EXPECT_TRUE(journal().empty());
}

TEST_F(PaymentIntegrityTest, AQrChargeIsTakenForItsPaidInquiryOnlyAndOnce) {
  const Endpoint genuine = QrCharges()[0];
  // Checks that the inquiry really reported a payment; otherwise the refusals below would prove
  // nothing.
  ASSERT_TRUE(fake::SameJson(pay_by_qr("100000"), kPaid));

  struct Case {
    std::string name;
    std::function<void(Json&)> change;
  };
  // Each change alters one member and leaves the rest genuine, so each refusal shows that this
  // member alone is compared with what the kiosk saw.
  const std::vector<Case> forged = {
      {"other amount", [](Json& b) { b["amount"] = "1000000"; }},
      {"other reference", [](Json& b) { b["id"] = "20240501120001"; }},
      {"other trace number", [](Json& b) { b["saleresp"]["response"]["trace_no"] = "000778"; }},
      {"other rrn", [](Json& b) { b["saleresp"]["response"]["rrn"] = "0"; }},
      {"status false", [](Json& b) { b["saleresp"]["status"] = false; }},
  };
  for (const Case& c : forged) {
    // A fresh copy for each case keeps the changes from piling up.
    Endpoint endpoint = genuine;
    c.change(endpoint.body);
    ExpectRefusedQrCharge(charge(endpoint), c.name);
  }
  EXPECT_TRUE(operator_api.requests().empty());

  // The genuine charge still goes through after five refused forgeries, so a refused attempt must
  // not use up the payment.
  EXPECT_EQ(charge(genuine)["code"], "000");
  ASSERT_EQ(operator_api.requests().size(), 1u);
  // The operator gets the inquiry's answer as the single payment line.
  EXPECT_TRUE(fake::SameJson(Json::parse(operator_api.requests()[0].body)["payment_lines"],
                             Json::array({kPaid})));
  EXPECT_EQ(device_commands("confirmSaleCompleted").size(), 1u);

  ExpectRefusedQrCharge(charge(genuine), "the same payment again");
  EXPECT_EQ(operator_api.requests().size(), 1u);
  const auto entries = journal();
  // The QR sale, its inquiry and its charge share one journal entry, and neither the forgeries nor
  // the repeat add another.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, JournalState::Confirmed);
  EXPECT_EQ(entries[0].sale.endpoint, "/zerova/ajax/pass-charge");
  EXPECT_EQ(entries[0].sale.service, "Zerova нэгж");
  EXPECT_EQ(entries[0].sale.number, "85110001");
}

TEST_F(PaymentIntegrityTest, AQrPaymentTheInquiryDidNotSeePaidCannotBeCharged) {
  // Keeps the stalled case short: the kiosk gives up after 150 ms.
  set_timeouts(150ms);
  struct Case {
    std::string name;
    Reply inquiry;
    JournalState state;
  };
  // An explicit refusal is a known outcome and is recorded as declined. A time-out or an
  // unreadable answer leaves open whether the customer paid, so both must be recorded as unknown.
  const std::vector<Case> cases = {
      {"refused", fake::DeviceReply(false, {{"response_code", "Q05"}}), JournalState::SaleDeclined},
      {"timed out", fake::stall(), JournalState::SaleUnknown},
      {"not json", fake::json(200, "<html>"), JournalState::SaleUnknown},
  };
  for (const Case& c : cases) {
    answer_device("passInquiry", c.inquiry);
    // Every round uses the same reference; a QR sale that was not seen paid does not stop the next
    // from being created and journalled.
    pay_by_qr("100000");
    ExpectRefusedQrCharge(charge(QrCharges()[0]), c.name);
    ASSERT_FALSE(journal().empty()) << c.name;
    const JournalEntry entry = journal().back();
    EXPECT_EQ(entry.state, c.state) << c.name;
    EXPECT_EQ(entry.sale.paymentMeans, PaymentMeans::QR) << c.name;
    EXPECT_EQ(entry.sale.amount, 100000) << c.name;
    EXPECT_EQ(entry.sale.reference, kReference) << c.name;
  }
  EXPECT_TRUE(operator_api.requests().empty());
  // A payment completed after the kiosk stopped waiting is left for reconciliation.
  const auto unsettled = ListJournal(/*unconfirmedOnly=*/true);
  // Of the three rounds the refused one is settled, which leaves the two with unknown outcomes.
  ASSERT_EQ(unsettled.size(), 2u);
  EXPECT_EQ(unsettled[0].state, JournalState::SaleUnknown);
  // U001 is the kiosk's own code here, since the device gave no answer to take one from.
  EXPECT_EQ(unsettled[0].sale.saleCode, "U001");
}

TEST_F(PaymentIntegrityTest, AChargeWithoutAnAmountOrAReferenceIsRefusedBeforeTheCard) {
  struct Case {
    std::string name;
    std::string body;
  };
  // The text null is valid JSON but not an object, so it gets past the parser and has to be caught
  // by the check of the members.
  std::vector<Case> cases = {{"null body", "null"}};
  // Each pair spoils one member of a body that is otherwise valid. "12.5" is refused as well as
  // "abc": an amount has to be a whole number above zero.
  for (const auto& [member, value] :
       std::vector<std::pair<std::string, std::string>>{{"amount", ""},
                                                        {"amount", "abc"},
                                                        {"amount", "0"},
                                                        {"amount", "-5000"},
                                                        {"amount", "12.5"},
                                                        {"id", ""}}) {
    Json body = TopUp();
    body[member] = value;
    cases.push_back({member + " \"" + value + "\"", body.dump()});
  }
  // The last path is a QR charge, posted here without any saleresp. It must still answer U001 and
  // not U009, so amount and reference are checked before the inquiry is looked for.
  const std::vector<std::string> paths = {
      "/zerova/ajax/charge", "/zerova/ajax/payment-send-payment", "/zerova/ajax/dealer-charge",
      "/zerova/ajax/tour_charge", "/zerova/ajax/pass-charge"};
  for (const std::string& path : paths) {
    for (const Case& c : cases) {
      const Json answer = Json::parse(post(path, c.body).body);
      EXPECT_EQ(answer["status"], false) << path << " " << c.name;
      EXPECT_EQ(answer["response"]["response_code"], "U001") << path << " " << c.name;
    }
  }
  // Checked once after all posts, so one request from any path and case would show up. The journal
  // stays empty too, because a refused body is not yet a sale.
  EXPECT_TRUE(device.requests().empty());
  EXPECT_TRUE(kiosk_device.requests().empty());
  EXPECT_TRUE(operator_api.requests().empty());
  EXPECT_TRUE(journal().empty());
}

TEST_F(PaymentIntegrityTest, EveryCardSaleIsJournalledBeforeTheDeviceAndEndsInItsOutcome) {
  set_timeouts(150ms);
  struct Case {
    std::string name;
    Reply sale;
    Reply operatorAnswer;
    JournalState state;
    std::string code;  // the device's, or the operator's once it was asked
  };
  // The declined case has status true with code 51, so the code decides and not the status. 1e999
  // is well-formed JSON but too large for a double: the operator has answered, yet its answer
  // cannot be read, and the paid sale must stay unconfirmed.
  const std::vector<Case> cases = {
      {"device timed out", fake::stall(), fake::json(200, kOperatorPaid), JournalState::SaleUnknown,
       "U001"},
      {"device answer unreadable", fake::json(200, "{\"status\":"), fake::json(200, kOperatorPaid),
       JournalState::SaleUnknown, "U001"},
      {"declined", fake::DeviceReply(true, {{"response_code", "51"}}),
       fake::json(200, kOperatorPaid), JournalState::SaleDeclined, "51"},
      {"operator number out of range", fake::json(200, kApprovedCardSale.dump()),
       fake::json(200, R"({"code":"000","msg":"","id":"x","total_amount":1e999})"),
       JournalState::OperatorAnswered, "U004"},
      {"paid", fake::json(200, kApprovedCardSale.dump()), fake::json(200, kOperatorPaid),
       JournalState::Confirmed, "000"},
  };
  for (const Case& c : cases) {
    answer_device("doSaleTransaction", c.sale);
    answer_operator(c.operatorAnswer);
    // Each case needs its own reference, because a sale with an unknown outcome holds the one it
    // used. The journal's size, 0 to 4 here, supplies the last digit; with more than ten cases the
    // reference would grow to fifteen.
    const std::string reference = "2024050112000" + std::to_string(journal().size());
    post("/zerova/ajax/charge", TopUp(reference).dump());
    ASSERT_FALSE(journal().empty()) << c.name;
    const JournalEntry entry = journal().back();
    EXPECT_EQ(entry.state, c.state) << c.name;
    // Where the sale itself did not succeed the code is the device's or the kiosk's, kept in
    // saleCode; once the operator was asked it is in operatorCode.
    EXPECT_EQ(entry.state == JournalState::SaleUnknown || entry.state == JournalState::SaleDeclined
                  ? entry.sale.saleCode
                  : entry.operatorCode,
              c.code)
        << c.name;
    EXPECT_EQ(entry.sale.reference, reference) << c.name;
    EXPECT_EQ(entry.sale.amount, 100000) << c.name;
    EXPECT_EQ(entry.sale.number, "85110001") << c.name;
  }
  std::vector<JournalState> unsettled;
  for (const JournalEntry& entry : ListJournal(/*unconfirmedOnly=*/true))
    unsettled.push_back(entry.state);
  // The declined and the confirmed sale need no follow-up and drop out; the other three remain in
  // the order they were made.
  EXPECT_EQ(unsettled,
            (std::vector<JournalState>{JournalState::SaleUnknown, JournalState::SaleUnknown,
                                       JournalState::OperatorAnswered}));
}

// The answer of a charge refused before the card reader was asked.
void ExpectRefusedCardSale(const Json& answer, const std::string& what) {
  EXPECT_EQ(answer["status"], false) << what;
  EXPECT_EQ(answer["response"]["response_code"], "U009") << what;
}

TEST_F(PaymentIntegrityTest, OneReferenceIsChargedOnceHoweverOftenItIsPosted) {
  fake::Reply held = fake::json(200, kApprovedCardSale.dump());
  // The delay keeps the first sale open at the device while the other posts arrive, so the
  // reference has to be held from before the device is asked and not from its answer.
  held.delay = 300ms;
  answer_device("doSaleTransaction", held);
  constexpr int kAtOnce = 3;
  // The vector has its full size before the threads start and each writes its own element, so no
  // lock is needed. The elements are read after the joins.
  std::vector<Json> answers(kAtOnce);
  std::vector<std::thread> posts;
  for (int i = 0; i < kAtOnce; ++i)
    posts.emplace_back([&, i] { answers[i] = charge({"/zerova/ajax/charge", TopUp()}); });
  for (std::thread& t : posts) t.join();

  EXPECT_EQ(device_commands("doSaleTransaction").size(), 1u);
  // A refusal has no top-level code, so value() gives "" for it and it is not counted. Which of
  // the three posts wins is left open.
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                          [](const Json& a) { return a.value("code", "") == "000"; }),
            1);
  for (const Json& a : answers)
    if (!a.contains("code")) ExpectRefusedCardSale(a, "a charge posted at the same time");

  // Afterwards too: a reload, a replay.
  ExpectRefusedCardSale(charge({"/zerova/ajax/charge", TopUp()}), "the same charge again");
  // The reference is held across the card endpoints, not for each path separately.
  ExpectRefusedCardSale(charge({"/zerova/ajax/payment-send-payment", TopUp()}),
                        "another card endpoint, the same reference");
  EXPECT_EQ(device_commands("doSaleTransaction").size(), 1u);
  EXPECT_EQ(operator_api.requests().size(), 1u);
  // The refused posts leave no entries, so the journal shows one sale and not five attempts.
  ASSERT_EQ(journal().size(), 1u);
  EXPECT_EQ(journal()[0].state, JournalState::Confirmed);
}

TEST_F(PaymentIntegrityTest, ADeclinedCardMayBeTriedAgainUnderItsReference) {
  answer_device("doSaleTransaction", fake::DeviceReply(true, {{"response_code", "51"}}));
  // A decline is a known outcome with no money taken, so it gives the reference back, unlike the
  // time-out in the next test.
  EXPECT_EQ(charge({"/zerova/ajax/charge", TopUp()})["response"]["response_code"], "51");
  answer_device("doSaleTransaction", fake::json(200, kApprovedCardSale.dump()));
  EXPECT_EQ(charge({"/zerova/ajax/charge", TopUp()})["code"], "000");

  EXPECT_EQ(device_commands("doSaleTransaction").size(), 2u);
  // The second attempt gets an entry of its own and does not overwrite the declined one; both have
  // the same reference.
  ASSERT_EQ(journal().size(), 2u);
  EXPECT_EQ(journal()[0].state, JournalState::SaleDeclined);
  EXPECT_EQ(journal()[1].state, JournalState::Confirmed);
}

TEST_F(PaymentIntegrityTest, ACardSaleOfUnknownOutcomeHoldsItsReference) {
  set_timeouts(150ms);
  answer_device("doSaleTransaction", fake::stall());
  charge({"/zerova/ajax/charge", TopUp()});
  // The device would now approve, so the refusal that follows can come only from the held
  // reference.
  answer_device("doSaleTransaction", fake::json(200, kApprovedCardSale.dump()));
  ExpectRefusedCardSale(charge({"/zerova/ajax/charge", TopUp()}), "after a time-out");
  // A second request here could charge the customer twice, as the first sale may have gone through
  // after the kiosk stopped waiting.
  EXPECT_EQ(device_commands("doSaleTransaction").size(), 1u);
  ASSERT_EQ(ListJournal(/*unconfirmedOnly=*/true).size(), 1u);
  EXPECT_EQ(ListJournal(true)[0].state, JournalState::SaleUnknown);
}

TEST_F(PaymentIntegrityTest, AQrBillPaymentTheOperatorAcceptedNeedsNoPerson) {
  pay_by_qr("100000");
  // Index 1 is the bill payment, /zerova/ajax/pass-send-payment.
  EXPECT_EQ(charge(QrCharges()[1])["code"], "000");
  EXPECT_TRUE(device_commands("confirmSaleCompleted").empty());
  ASSERT_EQ(journal().size(), 1u);
  // With no confirmation sent to the device the entry ends as Settled rather than Confirmed. Both
  // states count as finished, so the list of unconfirmed entries stays empty.
  EXPECT_EQ(journal()[0].state, JournalState::Settled);
  EXPECT_TRUE(ListJournal(/*unconfirmedOnly=*/true).empty());
}

TEST_F(PaymentIntegrityTest, ASimSoldButNotDispensedIsJournalledAndToldToThePage) {
  struct Case {
    std::string name;
    Reply dispenser;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"dispenser refused", fake::DeviceReply(false, {{"response_code", "D01"}}), "D01"},
      {"dispenser unreachable", fake::drop(), "U008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases sell under kReference, which the first would hold against the second, so each
    // gets its own journal file.
    SetJournalFile((dir_ / (c.name + ".db")).string());
    answer_device("dispenserGetSimCard", c.dispenser);
    ASSERT_EQ(Json::parse(post("/zerova/ajax/restore-sim", Restore("5000").dump()).body)["code"],
              "000");
    // The dispenser request names the restore just paid by its db_ref_no, which is how the failure
    // gets attached to that sale.
    const Json sim = Json::parse(
        post("/ajax/get-sim-card",
             Json{{"zer_phone", "88110001"}, {"zer_amount", "5000"}, {"db_ref_no", kReference}}
                 .dump())
            .body);
    EXPECT_EQ(sim["status"], false);
    // D01 is the dispenser's own code passed on; U008 is the kiosk's code when the dispenser drops
    // the connection.
    EXPECT_EQ(sim["response"]["response_code"], c.code);
    // paid_sale tells the page which payment the customer is owed for. The next test shows that it
    // is left out when nothing was paid.
    EXPECT_EQ(sim["paid_sale"]["db_ref_no"], kReference);
    EXPECT_EQ(sim["paid_sale"]["amount"], "5000");

    const auto unsettled = ListJournal(/*unconfirmedOnly=*/true);
    ASSERT_EQ(unsettled.size(), 1u);
    EXPECT_EQ(unsettled[0].state, JournalState::NotDispensed);
    // The operator had accepted the restore, and its code must survive the later change to
    // NotDispensed.
    EXPECT_EQ(unsettled[0].operatorCode, "000");
    // Only the start is compared, so text may follow the code in the stored error.
    EXPECT_EQ(unsettled[0].dispenseError.substr(0, c.code.size()), c.code);
  }
}

TEST_F(PaymentIntegrityTest, AFreeSimNotDispensedOwesTheCustomerNothing) {
  answer_device("dispenserGetSimCard", fake::DeviceReply(false, {{"response_code", "D01"}}));
  // With an amount of 0 the operator accepts the restore without a sale, so no money is at stake
  // when the dispenser fails.
  ASSERT_EQ(Json::parse(post("/zerova/ajax/restore-sim", Restore("0").dump()).body)["code"], "000");
  const Json sim = Json::parse(
      post("/ajax/get-sim-card", Json{{"zer_phone", "88110001"}, {"db_ref_no", kReference}}.dump())
          .body);
  // The whole answer is compared, so an added paid_sale would fail the test.
  EXPECT_EQ(sim,
            Json::parse(R"({"status":false,"response":{"response_code":"D01","Exception":{}}})"));
  EXPECT_TRUE(ListJournal(/*unconfirmedOnly=*/true).empty());
}

TEST_F(PaymentIntegrityTest, ACardSaleThatCannotBeJournalledIsRefusedBeforeTheCard) {
  {
    // The disk counts as full until this block ends, so the charge and the check of the failure
    // must both stay inside it.
    const testing::FullDisk full;
    ExpectRefusedCardSale(charge({"/zerova/ajax/charge", TopUp()}), "disk full");
    EXPECT_TRUE(JournalWriteFailure());
  }
  const std::filesystem::path not_a_folder = dir_ / "not-a-folder";
  // Leaves an empty ordinary file; the temporary stream closes at the end of the statement. A path
  // that goes through a file as if it were a folder cannot be opened, which gives a second way for
  // the journal to fail.
  std::ofstream(not_a_folder) << "";
  SetJournalFile((not_a_folder / "journal.db").string());
  ExpectRefusedCardSale(charge({"/zerova/ajax/charge", TopUp()}), "journal not a file");
  EXPECT_TRUE(JournalWriteFailure());

  // Covers both failures: a sale that could not be traced afterwards must not reach the card
  // reader.
  EXPECT_TRUE(device_commands("doSaleTransaction").empty());
  EXPECT_TRUE(operator_api.requests().empty());
}

}  // namespace
// The unnamed namespace has ended, but its fixture and helpers are still visible here because zk
// encloses it.
TEST_F(PaymentIntegrityTest, APaidQrPaymentIsChargedOnceWhateverTheReference) {
  const Endpoint genuine = QrCharges()[0];
  pay_by_qr("100000");
  ASSERT_EQ(charge(genuine)["code"], "000");

  // The paid reference is not sold again: refused before the device is asked.
  const Json again = Json::parse(
      post("/ajax/pass_mpmsale",
           Json{{"db_ref_no", kReference}, {"zer_phone", "85110001"}, {"zer_amount", "100000"}}
               .dump())
          .body);
  EXPECT_EQ(again["status"], false);
  EXPECT_EQ(again["response"]["response_code"], "U009");
  // The one request is the sale made at the start; the repeated one stopped at the kiosk.
  EXPECT_EQ(device_commands("passMpmSaleQr").size(), 1u);

  // A new QR sale under another reference, asked about the old payment request: the device
  // answers it paid, as it was, and that answer pays nothing twice.
  constexpr const char* kOther = "20240501120001";
  // The device now gives the new sale the request PR-2, while the inquiry below still asks about
  // PR-1.
  answer_device("passMpmSaleQr", fake::DeviceReply(true, {{"db_ref_no", kOther},
                                                          {"payment_request_id", "PR-2"},
                                                          {"response_code", "000"}}));
  post("/ajax/pass_mpmsale",
       Json{{"db_ref_no", kOther}, {"zer_phone", "85110001"}, {"zer_amount", "100000"}}.dump());
  // The forged charge agrees with the new sale in reference and amount. What gives it away is the
  // inquiry's answer, which still names the old reference, so comparing the charge with the sale
  // alone would let it through.
  Endpoint replayed = genuine;
  replayed.body["id"] = kOther;
  replayed.body["saleresp"] = Json::parse(
      post("/ajax/pass_inquiry", Json{{"db_ref_no", kOther}, {"payment_request_id", "PR-1"}}.dump())
          .body);
  ExpectRefusedQrCharge(charge(replayed), "the old payment under another reference");
  EXPECT_EQ(operator_api.requests().size(), 1u);

  const auto entries = journal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].state, JournalState::Confirmed);
  // The answer about PR-1 must not mark the new sale as paid, so its entry stays as it was
  // created.
  EXPECT_EQ(entries[1].state, JournalState::QrCreated) << "not paid by an answer about another";
  EXPECT_EQ(entries[1].sale.reference, kOther);
}

TEST_F(PaymentIntegrityTest, CardDataInADeviceAnswerIsStoredAndLoggedMaskedWhateverItsShape) {
  constexpr const char* kPan = "4212 3456 7890 5678";
  constexpr const char* kHolder = "BOLD BAATAR";
  // The text ends inside the rrn value, with no closing quote or brace, so it cannot be parsed and
  // masking cannot rely on finding members in decoded JSON.
  const std::string response = std::string(R"({"response_code":"000","pan":")") + kPan +
                               R"(","card_holder_name":")" + kHolder + R"(","rrn":"4137)";
  const struct {
    const char* name;
    std::string sale;
  } answers[] = {
      {"cut off", R"({"status":true,"response":)" + response},
      {"a number where text belongs",
       R"({"status":"yes","response":{"pan":4212345678905678,"card_holder_name":")" +
           std::string(kHolder) + R"("}})"},
  };
  for (const auto& answer : answers) {
    answer_device("doSaleTransaction", fake::json(200, answer.sale));
    post("/zerova/ajax/charge", TopUp().dump());
    ASSERT_FALSE(journal().empty()) << answer.name;
    EXPECT_EQ(journal().back().state, JournalState::SaleUnknown) << answer.name;
    // saleMessage is the journal's field in which text from an unreadable device answer could end
    // up.
    const std::string stored = journal().back().sale.saleMessage;
    // This is the end of the number written without spaces; the next check looks for the middle
    // groups of the spaced form. Both are needed, as neither text occurs in the other form.
    EXPECT_EQ(stored.find("5678905678"), std::string::npos) << answer.name << ": " << stored;
    EXPECT_EQ(stored.find("3456 7890"), std::string::npos) << answer.name << ": " << stored;
    EXPECT_EQ(stored.find(kHolder), std::string::npos) << answer.name << ": " << stored;
  }

  // The payment app's answers reach the page masked as a card sale's.
  answer_device("passInquiry", fake::DeviceReply(true, {{"response_code", "000"},
                                                        {"pan", "4212345678905678"},
                                                        {"card_holder_name", kHolder}}));
  const Json paid = pay_by_qr("100000");
  // The first six and last four digits stay and the six between become asterisks: 4212345678905678
  // is shown as 421234******5678. The holder's name is removed altogether, not masked.
  EXPECT_EQ(paid["response"]["pan"], "421234******5678");
  EXPECT_FALSE(paid["response"].contains("card_holder_name"));

  // The log is read last, so it covers the card charges as well as the QR inquiry.
  for (const std::string& line : log_lines()) {
    EXPECT_EQ(line.find("5678905678"), std::string::npos) << line;
    EXPECT_EQ(line.find("3456 7890"), std::string::npos) << line;
    EXPECT_EQ(line.find(kHolder), std::string::npos) << line;
  }
}

}  // namespace zk
