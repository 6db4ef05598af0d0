// The SIM dispenser endpoints: the references they send and the stock count they keep.
#include <gtest/gtest.h>

#include "core/db_ref.hpp"
#include "core/globals.hpp"
#include "kiosk_server.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using fake::DeviceCommand;
using fake::DeviceReply;
using fake::ErrorForm;

// Exercises the three dispenser routes against fake device services, checking the command sent,
// the answer to the page and the "kioskSim" setting. Fetching a number and rejecting a card send a
// newly made reference, while handing out a card sends the page's own. Only the reject test looks
// at the stock, which must fall by one when the device gives a readable reply.
class SimTest : public fake::KioskServerTest {};

TEST_F(SimTest, GetSimNoSendsAFreshReferenceInEveryMode) {
  for (const std::string tour : {"kiosk", "toursim", "adkiosk"}) {
    SCOPED_TRACE(tour);
    test::UseKioskMode(tour);
    // This route follows the mode, so the reply has to be scripted on the fake that serves it.
    fake::FakePeer& peer = device_of(tour);
    peer.always(DeviceReply(true, {{"response_code", "000"}, {"sim_no", "8997612345678901234"}}));
    const std::string earliest = NewDbRefNo();
    const auto answer = post("/ajax/get-sim-no", R"({"db_ref_no":"X1","zer_phone":"99119911"})");
    const std::string latest = NewDbRefNo();

    EXPECT_EQ(answer.body, R"({"status":true,"response":{"response_code":"000",)"
                           R"("sim_no":"8997612345678901234","Exception":{}}})");
    const ServiceRequestJSON sent = DeviceCommand(peer.requests().back());
    EXPECT_EQ(sent.ServiceName, "dispenserGetSimNo");
    const std::string reference = sent.ServiceParams.value("db_ref_no", "");
    // The page posted "X1", which lies outside this range, so a forwarded page reference would
    // fail here.
    EXPECT_TRUE(fake::IsReferenceBetween(reference, earliest, latest)) << reference;
    EXPECT_EQ(peer.requests().back().body,
              R"({"service_name":"dispenserGetSimNo","service_params":{"db_ref_no":")" + reference +
                  R"(","zer_phone":"99119911"}})");
  }
}

TEST_F(SimTest, GetSimCardSendsThePagesReferenceUnchanged) {
  kiosk_device.always(DeviceReply(true, {{"response_code", "000"}}));
  // The empty reference matters as well: it must go out as "" and not be replaced by a generated
  // one.
  for (const std::string reference : {"20240101120000", ""}) {
    const auto answer =
        post("/ajax/get-sim-card",
             R"({"db_ref_no":")" + reference + R"(","zer_phone":"99119911","zer_amount":"0"})");
    EXPECT_EQ(answer.body, R"({"status":true,"response":{"response_code":"000","Exception":{}}})");
    const std::string command = R"({"service_name":"dispenserGetSimCard","service_params":)"
                                R"({"db_ref_no":")" +
                                reference + R"("}})";
    // The phone and amount the page posted are absent from the command.
    EXPECT_EQ(kiosk_device.requests().back().body, command);
    EXPECT_TRUE(logged("SendRequestHlvServiceAPI :\n\treq: " + command));
  }
  EXPECT_TRUE(logged("***ajaxGetSimCardView"));
}

TEST_F(SimTest, RejectLowersTheStockWheneverTheDeviceAnswers) {
  set_timeouts(200ms);
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string answer;
    std::string stock_after;
  };
  // Any decoded reply lowers the stock, even one with status false: 12 becomes 11. With a dropped
  // connection, a timeout or a body that is not JSON the count stays at 12.
  const std::vector<Case> cases = {
      {"accepted", DeviceReply(true, {{"response_code", "000"}}),
       R"({"status":true,"response":{"response_code":"000","Exception":{}}})", "11"},
      {"refused", DeviceReply(false, {{"response_code", "301"}}),
       R"({"status":false,"response":{"response_code":"301","Exception":{}}})", "11"},
      {"unreachable", fake::drop(), ErrorForm("U008", "Halvora API Хүсэлт хүлээж аваагүй."), "12"},
      {"timed out", fake::stall(), ErrorForm("U007", "Halvora API response Time out."), "12"},
      {"not JSON", fake::json(200, "busy"), ErrorForm("U001", "Интернэт сүлжээ тасарсан байна."),
       "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, because an earlier one may have left the count at 11.
    set_setting("kioskSim", "12");
    kiosk_device.always(c.reply);
    const std::string earliest = NewDbRefNo();
    const auto answer = post("/ajax/sim-card-to-bin", R"({"db_ref_no":"X1"})");
    const std::string latest = NewDbRefNo();
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_EQ(setting("kioskSim"), c.stock_after);

    // The fake records the request even when it drops or stalls, so the command is checked in the
    // failing cases too.
    const ServiceRequestJSON sent = DeviceCommand(kiosk_device.requests().back());
    EXPECT_EQ(sent.ServiceName, "dispenserCardToBin");
    EXPECT_TRUE(
        fake::IsReferenceBetween(sent.ServiceParams.value("db_ref_no", ""), earliest, latest));
    // The reference is the only parameter of this command.
    EXPECT_EQ(sent.ServiceParams.size(), 1u);
  }
  // Only the start of the command is matched, since the reference after it differs on each run.
  EXPECT_TRUE(
      logged("SendRequestHlvServiceAPI :\n\treq: {\"service_name\":\"dispenserCardToBin\""));
}

TEST_F(SimTest, MalformedBodiesAreRefusedBeforeTheDevice) {
  for (const char* path : {"/ajax/get-sim-no", "/ajax/get-sim-card", "/ajax/sim-card-to-bin"}) {
    // The last body is valid JSON, but its reference is a number and not a string.
    for (const char* body : {"", "nope", R"({"db_ref_no":1})"}) {
      SCOPED_TRACE(std::string(path) + " " + body);
      const auto answer = post(path, body);
      EXPECT_EQ(answer.code, 400);
      EXPECT_FALSE(answer.body.empty());
    }
  }
  EXPECT_TRUE(kiosk_device.requests().empty());
}

}  // namespace
}  // namespace zk
