// The control endpoint: scenarios bend the peers' answers; the journal shows what they received.
#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace zk::sim {
namespace {

using Control = SimTest;

TEST_F(Control, HealthNamesEveryListenerWithItsAddress) {
  const Json health = json(control("GET", "/health"));
  EXPECT_EQ(health["status"], "ok");
  for (const auto& spec : kListeners)
    EXPECT_EQ(health["listeners"][spec.name], sim->url(spec.name));
  EXPECT_TRUE(sim->url("operator").starts_with("http://127.0.0.1:"));
}

TEST_F(Control, ScenariosAreListedReplacedAndCleared) {
  // The same peer and command are set twice: the second entry takes the place of the first, so
  // only 503 appears in the list below.
  set_scenario({{"peer", "device"}, {"command", "insertCard"}, {"status", 500}});
  set_scenario({{"peer", "device"}, {"command", "insertCard"}, {"status", 503}});
  // An array sets several scenarios in one request.
  set_scenario(Json::array({{{"peer", "operator"}, {"command", "info"}, {"code", "010"}},
                            {{"peer", "pekko"}, {"command", "*"}, {"close", true}}}));
  EXPECT_EQ(control("GET", "/scenario").body,
            R"([{"peer":"device","command":"insertCard","status":503},)"
            R"({"peer":"operator","command":"info","code":"010"},)"
            R"({"peer":"pekko","command":"*","close":true}])");
  // How much is cleared depends on the keys beside "clear": peer and command remove one entry, a
  // peer alone removes its entries, and neither removes everything. After the first two only the
  // operator's entry is left, hence size 1.
  set_scenario({{"peer", "device"}, {"command", "insertCard"}, {"clear", true}});
  set_scenario({{"peer", "pekko"}, {"clear", true}});
  EXPECT_EQ(json(control("GET", "/scenario")).size(), 1u);
  set_scenario({{"clear", true}});
  EXPECT_EQ(control("GET", "/scenario").body, "[]");
}

TEST_F(Control, RefusedScenariosSayWhyAndChangeNothing) {
  // The third case has a valid entry before the bad one. The empty list checked at the end shows
  // that an array is taken whole or not at all.
  const std::pair<Json, const char*> cases[] = {
      {{{"peer", "device"}, {"command", "x"}, {"dealy_ms", 1}},
       "unknown scenario key \"dealy_ms\""},
      {{{"peer", "bank"}, {"command", "x"}}, "unknown peer \"bank\""},
      {Json::array({{{"peer", "device"}, {"command", "x"}}, {{"peer", "bank"}, {"command", "y"}}}),
       "unknown peer \"bank\""},
  };
  for (const auto& [scenario, message] : cases) {
    const auto reply = control("POST", "/scenario", scenario.dump());
    EXPECT_EQ(reply.code, 400);
    EXPECT_EQ(reply.body, message);
  }
  EXPECT_EQ(control("POST", "/scenario", "{").code, 400);
  EXPECT_EQ(control("GET", "/scenario").body, "[]");
}

TEST_F(Control, CodeStatusAndAnswerReplaceWhatTheDataSays) {
  set_scenario({{"peer", "operator"},
                {"command", "info"},
                {"code", "010"},
                {"msg", "Дугаар олдсонгүй"},
                {"status", 503}});
  // "code" and "msg" change the body while "status" changes the HTTP status, so one scenario can
  // set both independently.
  const auto info = operator_raw({{"cmd", "info"}, {"prodno", "88110001"}, {"id", "7"}}, token());
  EXPECT_EQ(info.code, 503);
  const Json body = json(info);
  EXPECT_EQ(body["code"], "010");
  EXPECT_EQ(body["msg"], "Дугаар олдсонгүй");
  EXPECT_EQ(body["info"]["billtype"], "postpaid");  // the rest of the usual answer stays

  // A failing code also turns the device's "status" to false, and the request's db_ref_no is still
  // echoed.
  set_scenario({{"peer", "device"}, {"command", "insertPin"}, {"code", "055"}});
  const Json pin = device("insertPin", {{"db_ref_no", "R1"}});
  EXPECT_EQ(pin["status"], false);
  EXPECT_EQ(pin["response"]["response_code"], "055");
  EXPECT_EQ(pin["response"]["db_ref_no"], "R1");

  // "answer" replaces the whole body, unlike "code", which edits the usual one. The command itself
  // is not carried out, so no receipt is recorded.
  const Json given = {
      {"status", false},
      {"response", {{"Exception", {{"ErrorCode", "E7"}, {"ErrorMessage", "jam"}}}}}};
  set_scenario({{"peer", "device"}, {"command", "printOperation"}, {"answer", given}});
  EXPECT_EQ(
      device("printOperation", {{"print_doc", {{"doc_name", "x"}, {"lines", Json::array()}}}}),
      given);
  EXPECT_TRUE(json(control("GET", "/prints")).empty());  // the printer never saw it
}

TEST_F(Control, OnceAppliesToTheNextRequestOnly) {
  set_scenario({{"peer", "device"}, {"command", "insertCard"}, {"status", 500}, {"once", true}});
  // Both requests use the same body, so only the used-up scenario can explain the change from 500
  // to 200. It also disappears from the list.
  const std::string body = R"({"service_name":"insertCard","service_params":{"db_ref_no":"1"}})";
  EXPECT_EQ(send("POST", "device-kiosk", "/", body).code, 500);
  EXPECT_EQ(send("POST", "device-kiosk", "/", body).code, 200);
  EXPECT_EQ(control("GET", "/scenario").body, "[]");
}

TEST_F(Control, GarbageIsNoJsonAndCloseDropsTheConnection) {
  set_scenario({{"peer", "monitor"}, {"command", "menu"}, {"garbage", true}});
  const auto garbage = send("GET", "monitor", "/api/v1/get_menu_config", "", {{"KIOSKID", "K1"}});
  EXPECT_EQ(garbage.code, 200);
  // With exceptions switched off, parse marks unreadable text as discarded instead of throwing.
  EXPECT_TRUE(Json::parse(garbage.body, nullptr, false).is_discarded()) << garbage.body;

  // "*" stands for every command of the peer.
  set_scenario({{"peer", "pekko"}, {"command", "*"}, {"close", true}});
  try {
    send("POST", "pekko", "/jump/v1/spose/payment/request", "{}");
    // Reached only if an answer came; FAIL then ends the test. The timed_out check separates a
    // dropped connection from a server that just stays silent.
    FAIL() << "answered";
  } catch (const http::TransportError& e) {
    EXPECT_FALSE(e.timed_out()) << e.what();
  }
}

TEST_F(Control, DelayHoldsTheAnswerBack) {
  // 200 ms against a delay of 60000 ms leaves a wide margin, and the test itself waits only for
  // the client's short limit.
  const http::HttpClient impatient{std::chrono::milliseconds(200), "ZK_SIM_TEST_TIMEOUT_MS"};
  set_scenario({{"peer", "update"}, {"command", "version"}, {"delay_ms", 60000}});
  try {
    send("GET", "update", "/update/prod/version.json", "", {}, &impatient);
    FAIL() << "answered";
  } catch (const http::TransportError& e) {
    EXPECT_TRUE(e.timed_out()) << e.what();
  }
  // Replaces the long delay for the same peer and command; a short one only postpones the usual
  // answer.
  set_scenario({{"peer", "update"}, {"command", "version"}, {"delay_ms", 5}});
  EXPECT_EQ(json(send("GET", "update", "/update/prod/version.json"))["version"], "zervo.1.0.3.80");
}

TEST_F(Control, ScenariosApplyBeforeTheOperatorLooksAtCredentials) {
  set_scenario({{"peer", "operator"}, {"command", "token"}, {"status", 500}, {"once", true}});
  // The credential is the one the simulator normally accepts, so 500 can only come from the
  // scenario. "once" has then used it up, and token() below succeeds.
  EXPECT_EQ(send("POST", "operator", "/", "", {{"Authorization", kBasicCredential}}).code, 500);
  EXPECT_FALSE(token().empty());
}

TEST_F(Control, JournalRecordsEveryRequestAndFilters) {
  device("insertCard", {{"db_ref_no", "R1"}, {"amount", "1000"}});
  device("getPinBuffer", nullptr, "device");
  // Getting a token is a request to the operator too, so it fills the third of the four journal
  // entries.
  const std::string bearer_token = token();
  operator_raw({{"cmd", "info"}, {"prodno", "88110001"}, {"id", "R1"}}, bearer_token);

  const Json all = journal();
  ASSERT_EQ(all.size(), 4u);
  // seq starts at 1 and has no gaps, so an entry's number is its index plus one.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]["seq"], i + 1);
  const Json& card = all[0];
  EXPECT_EQ(card["peer"], "device");
  EXPECT_EQ(card["listener"], "device-kiosk");
  EXPECT_EQ(card["command"], "insertCard");
  EXPECT_EQ(card["method"], "POST");
  EXPECT_EQ(card["path"], "/");
  // The body is journalled as the text that was received, so it has to be parsed again.
  EXPECT_EQ(Json::parse(card["body"].get<std::string>())["service_params"]["amount"], "1000");
  EXPECT_EQ(card["time"].get<std::string>().size(), 23u);
  EXPECT_EQ(all[1]["listener"], "device");
  EXPECT_EQ(all[1]["path"], "/kiosk/v1");
  EXPECT_EQ(all[2]["command"], "token");
  EXPECT_EQ(all[2]["headers"]["authorization"], kBasicCredential);
  EXPECT_EQ(all[3]["headers"]["authorization"], "Bearer " + bearer_token);

  const auto commands = [](const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e["command"]);
    return out;
  };
  using V = std::vector<std::string>;
  // "peer" covers both device listeners, while "listener" picks just one of them.
  EXPECT_EQ(commands(journal("?peer=device")), (V{"insertCard", "getPinBuffer"}));
  EXPECT_EQ(commands(journal("?listener=device")), (V{"getPinBuffer"}));
  EXPECT_EQ(commands(journal("?peer=operator&command=info")), (V{"info"}));
  // "since" excludes the number given: of entries 1 to 4, since=2 leaves 3 and 4.
  EXPECT_EQ(commands(journal("?since=2")), (V{"token", "info"}));
  EXPECT_EQ(commands(journal("?command=insertPin")), V{});
  EXPECT_EQ(commands(journal()), commands(all));  // the control endpoint journals nothing
}

TEST_F(Control, ResetForgetsJournalScenariosReceiptsAndHardwareStateButNotTokens) {
  // Taken before the reset and used after it, to show that an issued token outlives the reset.
  const std::string kept = token();
  EXPECT_EQ(device("dispenserGetSimCard")["response"]["sim_no"], "8997601231000000011");
  device("printOperation",
         {{"print_doc", {{"doc_name", "d"}, {"lines", {{{"line_type", "text"}, {"data", "x"}}}}}}});
  // If the reset kept this scenario, the device call further down would lose its connection.
  set_scenario({{"peer", "device"}, {"command", "*"}, {"close", true}});
  EXPECT_EQ(json(control("POST", "/reset"))["status"], "ok");
  // Must be read before the next device call, which is journalled again.
  EXPECT_EQ(journal(), Json::array());
  EXPECT_EQ(control("GET", "/scenario").body, "[]");
  EXPECT_EQ(control("GET", "/prints").body, "[]");
  // The number is the one dispensed before the reset, so the dispenser is back at its first card.
  EXPECT_EQ(device("dispenserGetSimNo")["response"]["sim_no"], "8997601231000000011");
  EXPECT_EQ(operator_raw({{"cmd", "pukcode"}, {"msisdn", "88110001"}}, kept).code, 200);
}

}  // namespace
}  // namespace zk::sim
