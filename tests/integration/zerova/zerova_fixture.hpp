// The base of the operator-service tests: fake device service, operator API and wallet behind the
// real clients, a sale journal of its own, and the handlers called in process with a request built
// here. Replies are set per command; every other command gets a plain success.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/globals.hpp"
#include "core/record.hpp"
#include "fake_peer.hpp"
#include "http/context.hpp"
#include "http/server.hpp"
#include "kiosk/qr_views.hpp"
#include "peer_fixture.hpp"
#include "sale/sale_journal.hpp"
#include "support/startup.hpp"

namespace zk::fake {

// JSON compared without regard to key order.
using Value = nlohmann::json;

// A card sale the terminal approved.
inline constexpr const char* kApprovedSale =
    R"({"status":true,"response":{"db_ref_no":"20240501120000","trace_no":"000123",)"
    R"("amount":"5000","response_code":"000","response_msg":"APPROVED",)"
    R"("pan":"4212345678905678","auth_code":"A1","terminal_id":"13001234","rrn":"413700000001",)"
    R"("date":"2024-05-01","merchant_name":"ZEROVA KIOSK","model":"PAX S300",)"
    R"("operation":"SALE","term_app_name":"HLV POS","version":"2.4.1"}})";

// The approved sale as the page and the receipt get it: card number masked.
inline Value ShownSale() {
  Value sale = Value::parse(kApprovedSale)["response"];
  sale["pan"] = "421234******5678";
  return sale;
}

// The operator's answer to a paid command, with its VAT receipt.
inline constexpr const char* kPaidAnswer =
    R"({"code":"000","msg":"Амжилттай","total_amount":"5000","id":"20240501120000",)"
    R"("vatresult":"000","seq":"7","vatresponse":{"date":"2024-05-01 12:00:01","amount":"5000.00",)"
    R"("billId":"000263541202405011200000","success":true,)"
    R"("stocks":[{"name":"Үйлчилгээний төлбөр","totalAmount":"5000.00"}]}})";

class ZerovaTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "zk-zerova-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    SetJournalFile((dir_ / "journal.db").string());
    test::ChangeStartup([&](StartupSettings& s) {
      s.KioskName = "Киоск 7";
      s.KioskID = "K0007";
    });
    set_env("ZERKIOSK_DEVICE_KIOSK_URL", device.url());
    set_env("ZERKIOSK_DEVICE_URL", device.url("/kiosk/v1"));
    set_env("ZERKIOSK_OPERATOR_URL", operator_api.url());
    set_env("ZERKIOSK_PEKKO_URL", wallet.url());

    answer_device("doSaleTransaction", json(200, kApprovedSale));
    answer_device("processTxn", json(200, kApprovedSale));
    device.handle([this](const ReceivedRequest& r) {
      return reply_for(device_replies_, decode_body(r.body).value("service_name", ""),
                       R"({"status":true,"response":{"response_code":"000"}})");
    });
    answer_operator("pay", json(200, kPaidAnswer));
    answer_operator("charge", json(200, kPaidAnswer));
    operator_api.handle([this](const ReceivedRequest& r) {
      if (r.body.empty()) return json(200, R"({"access_token":"tok","token_type":"Bearer"})");
      return reply_for(operator_replies_, decode_body(r.body).value("cmd", ""),
                       R"({"code":"000","msg":"Амжилттай","id":""})");
    });
  }

  void TearDown() override {
    SetJournalFile("");
    std::filesystem::remove_all(dir_);
    PeerTest::TearDown();
  }

  void answer_device(const std::string& service_name, Reply reply) {
    const std::lock_guard lock(mu_);
    device_replies_[service_name] = std::move(reply);
  }
  void answer_operator(const std::string& cmd, Reply reply) {
    const std::lock_guard lock(mu_);
    operator_replies_[cmd] = std::move(reply);
  }

  // Has the kiosk create a QR sale of `amount` and receive `inquiry` as its answer, as the page
  // does before a QR charge; the reference is the inquiry's, and so is the payment request's name
  // (a payment is taken once, so each reference has its own).
  void pay_by_qr(const std::string& amount, const Value& inquiry) {
    const Value reference = inquiry["response"]["db_ref_no"];
    const std::string request = "PR-" + reference.get<std::string>();
    const Value created = {
        {"status", true},
        {"response",
         {{"db_ref_no", reference}, {"payment_request_id", request}, {"response_code", "000"}}}};
    answer_device("passMpmSaleQr", json(200, created.dump()));
    answer_device("passInquiry", json(200, inquiry.dump()));
    call(ajaxPassMpmQRView,
         Value{{"db_ref_no", reference}, {"zer_phone", "88110001"}, {"zer_amount", amount}}.dump());
    call(ajaxPassMpmInquiryView,
         Value{{"db_ref_no", reference}, {"payment_request_id", request}}.dump());
  }

  // A reference no other sale of the test has used: the journal refuses a card sale whose
  // reference already took money, so each independent sale needs its own. Never the tests' usual
  // reference 20240501120000 (the approved sale's and the QR inquiries'), so that a fresh sale
  // never meets a sale made under that one.
  std::string fresh_reference() {
    char reference[32];
    std::snprintf(reference, sizeof reference, "20240502%06d", ++references_);
    return reference;
  }

  // Calls a handler with a POSTed body; page handlers render to "<template> <data>".
  static http::Response call(const std::function<void(http::Context&)>& handler,
                             const std::string& body,
                             const std::string& content_type = "application/json") {
    http::Headers headers;
    headers.add("Content-Type", content_type);
    const http::Request request = http::make_request("POST", "/", headers, body);
    const http::Renderer renderer = [](const std::string& name, const Json& data) {
      return http::Page{name + " " + data.dump(), {}};
    };
    return http::answer_now(handler, request, {}, renderer);
  }
  static Value answer(const http::Response& response) { return Value::parse(response.body); }
  // What a page handler rendered: the template's name and its data.
  static std::string rendered_template(const http::Response& page) {
    return page.body.substr(0, page.body.find(' '));
  }
  static Value rendered_data(const http::Response& page) {
    return Value::parse(page.body.substr(page.body.find(' ') + 1));
  }

  // Bodies of the operator commands received (token requests left out).
  std::vector<Value> operator_commands() const {
    std::vector<Value> commands;
    for (const auto& r : operator_api.requests())
      if (!r.body.empty()) commands.push_back(decode_body(r.body));
    return commands;
  }
  std::vector<Value> device_commands() const {
    std::vector<Value> commands;
    for (const auto& r : device.requests()) commands.push_back(decode_body(r.body));
    return commands;
  }
  // The device commands of one name, in order.
  std::vector<Value> device_commands(const std::string& service_name) const {
    std::vector<Value> named;
    for (const Value& command : device_commands())
      if (command.value("service_name", "") == service_name) named.push_back(command);
    return named;
  }

  // Every journal entry; none before the first sale creates the file.
  std::vector<JournalEntry> journal() const {
    return std::filesystem::exists(dir_ / "journal.db") ? ListJournal(false)
                                                        : std::vector<JournalEntry>();
  }

  FakePeer device;
  FakePeer operator_api;
  FakePeer wallet;

 private:
  static Value decode_body(const std::string& body) {
    Value parsed = Value::parse(body, nullptr, /*allow_exceptions=*/false);
    return parsed.is_object() ? parsed : Value::object();
  }
  Reply reply_for(const std::map<std::string, Reply>& replies, const std::string& name,
                  const char* otherwise) {
    const std::lock_guard lock(mu_);
    const auto found = replies.find(name);
    return found != replies.end() ? found->second : json(200, otherwise);
  }

  std::filesystem::path dir_;
  int references_ = 0;
  std::mutex mu_;
  std::map<std::string, Reply> device_replies_;
  std::map<std::string, Reply> operator_replies_;
};

}  // namespace zk::fake
