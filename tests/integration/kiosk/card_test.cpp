// The card and PIN endpoints against a fake device service, in every kiosk mode.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/db_ref.hpp"
#include "core/globals.hpp"
#include "kiosk/card_views.hpp"
#include "kiosk_server.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

using namespace std::chrono_literals;
using fake::DeviceCommand;
using fake::DeviceReply;
using fake::ErrorForm;

// The command names that differ between the standard kiosk and the other modes.
struct Mode {
  // Goes to UseKioskMode and device_of, and also names the generated test, so each value must be
  // unique and made of letters, digits or underscores.
  std::string tour;
  std::string cancel;
  std::string pin_buffer;
};

class CardModeTest : public fake::KioskServerTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    KioskServerTest::SetUp();
    test::UseKioskMode(GetParam().tour);
  }
  fake::FakePeer& peer() { return device_of(GetParam().tour); }
  // Compares addresses, because device_of returns a reference to one of the fixture's two device
  // peers; the one it did not pick must stay silent.
  fake::FakePeer& other_peer() { return &peer() == &device ? kiosk_device : device; }
};

// "Kiosk" with a capital is a case of its own: the mode is matched exactly, so it uses the other
// device peer and the cancelTxn and getPinBuffer names.
INSTANTIATE_TEST_SUITE_P(Modes, CardModeTest,
                         ::testing::Values(Mode{"kiosk", "cancelOperation", "getPasswordBuffer"},
                                           Mode{"toursim", "cancelTxn", "getPinBuffer"},
                                           Mode{"adkiosk", "cancelTxn", "getPinBuffer"},
                                           Mode{"Kiosk", "cancelTxn", "getPinBuffer"}),
                         [](const auto& info) { return info.param.tour; });

TEST_P(CardModeTest, InsertCardCancelsFirstWithTheSameGeneratedReference) {
  // One reply serves both the cancel and the insertCard. It has no Exception member, so the empty
  // one in the expected answer is added by the kiosk.
  peer().always(DeviceReply(true, {{"response_code", "000"}, {"response_msg", "Card read"}}));
  // The page sends no db_ref_no here, so the kiosk must make one. References taken before and
  // after the post bracket it; equal values pass, since all three may be made within the same
  // second.
  const std::string earliest = NewDbRefNo();
  const auto answer = post("/ajax/insert-card",
                           R"({"zer_phone":"99119911","zer_amount":"1500","prg_name":"Lumivo"})");
  const std::string latest = NewDbRefNo();

  EXPECT_EQ(answer.code, 200);
  EXPECT_EQ(answer.body,
            R"({"status":true,"response":{"response_code":"000","response_msg":"Card read",)"
            R"("Exception":{}}})");
  const auto sent = peer().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(other_peer().requests().empty());
  // Taken from the cancel and built into both expected bodies below, so a second reference made
  // for insertCard would fail the comparison.
  const std::string reference = DeviceCommand(sent[0]).ServiceParams.value("db_ref_no", "");
  EXPECT_TRUE(fake::IsReferenceBetween(reference, earliest, latest)) << reference;
  // The bodies are compared as text, so member order counts too. The phone number is left out of
  // both commands, and the amount appears only in insertCard.
  EXPECT_EQ(sent[0].body, R"({"service_name":")" + GetParam().cancel +
                              R"(","service_params":{"db_ref_no":")" + reference +
                              R"(","prg_name":"Lumivo"}})");
  EXPECT_EQ(sent[1].body, R"({"service_name":"insertCard","service_params":{"db_ref_no":")" +
                              reference + R"(","amount":"1500","prg_name":"Lumivo"}})");
}

TEST_P(CardModeTest, PasswordBufferUsesTheModesCommand) {
  peer().always(DeviceReply(true, {{"buffer_str", "*"}, {"buffer_size", 3}}));
  const auto answer = post("/ajax/password-buffer", "");
  EXPECT_EQ(answer.body,
            R"({"status":true,"response":{"buffer_str":"*","buffer_size":3,"Exception":{}}})");
  ASSERT_EQ(peer().requests().size(), 1u);
  // The command takes no parameters, and they are sent as an explicit null rather than left out or
  // sent as an empty object.
  EXPECT_EQ(peer().requests()[0].body,
            R"({"service_name":")" + GetParam().pin_buffer + R"(","service_params":null})");
}

TEST_P(CardModeTest, CancelOperationSendsTheReferenceOnly) {
  peer().always(DeviceReply(true, {{"response_code", "000"}}));
  const auto answer = post("/ajax/cancel-operation", R"({"db_ref_no":"20240101120000"})");
  EXPECT_EQ(answer.body, R"({"status":true,"response":{"response_code":"000","Exception":{}}})");
  ASSERT_EQ(peer().requests().size(), 1u);
  EXPECT_EQ(peer().requests()[0].body, R"({"service_name":")" + GetParam().cancel +
                                           R"(","service_params":{"db_ref_no":"20240101120000"}})");
  // The log entry must show the request with its reference, so that a cancel can be traced
  // afterwards.
  EXPECT_TRUE(logged("CancelOperationAPI :\n\treq: {\"db_ref_no\":\"20240101120000\"}"));
}

class CardTest : public fake::KioskServerTest {};

TEST_F(CardTest, InsertCardKeepsThePagesReferenceAndSurvivesAFailedCancel) {
  // The replies are used in order: the unreadable one answers the cancel, the good one answers
  // insertCard. The page sees only the second, so a failed cancel does not stop the card from
  // being read.
  kiosk_device.script(
      {fake::json(200, "not json"),
       DeviceReply(true, {{"db_ref_no", "20240101120000"}, {"response_code", "000"}})});
  const auto answer = post("/ajax/insert-card",
                           R"({"db_ref_no":"20240101120000","zer_phone":"1","zer_amount":"500"})");
  EXPECT_EQ(answer.body, R"({"status":true,"response":{"db_ref_no":"20240101120000",)"
                         R"("response_code":"000","Exception":{}}})");
  const auto sent = kiosk_device.requests();
  ASSERT_EQ(sent.size(), 2u);
  // A prg_name the page did not send goes out as an empty string in both commands; the member is
  // not dropped.
  EXPECT_EQ(sent[0].body, R"({"service_name":"cancelOperation","service_params":)"
                          R"({"db_ref_no":"20240101120000","prg_name":""}})");
  EXPECT_EQ(sent[1].body, R"({"service_name":"insertCard","service_params":)"
                          R"({"db_ref_no":"20240101120000","amount":"500","prg_name":""}})");
}

TEST_F(CardTest, DeviceFailuresAnswerTheErrorForm) {
  // Shortened because the stalled case makes the kiosk wait out its time limit on five endpoints
  // in turn.
  set_timeouts(200ms);
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string form;
  };
  // Each kind of failure has its own code: no answer in time gives U007, a dropped connection
  // U008, and an answer that cannot be decoded U001.
  const std::vector<Case> cases = {
      {"time-out", fake::stall(), ErrorForm("U007", "Halvora API response Time out.")},
      {"dropped", fake::drop(), ErrorForm("U008", "Halvora API Хүсэлт хүлээж аваагүй.")},
      {"not JSON", fake::json(200, "<html>"), ErrorForm("U001", "Интернэт сүлжээ тасарсан байна.")},
  };
  for (const Case& c : cases) {
    // Applies to every command until replaced, so for insert-card both the cancel and the
    // insertCard fail the same way.
    kiosk_device.always(c.reply);
    for (const char* path :
         {"/ajax/insert-card", "/ajax/insert-card-buffer", "/ajax/insert-pincode",
          "/ajax/password-buffer", "/ajax/cancel-operation"}) {
      SCOPED_TRACE(std::string(c.name) + " " + path);
      const auto answer = post(path, R"({"db_ref_no":"1"})");
      // A device failure is still HTTP 200; the page learns of it from the status and
      // response_code in the body.
      EXPECT_EQ(answer.code, 200);
      EXPECT_EQ(answer.body, c.form);
    }
  }
}

TEST_F(CardTest, DeviceExceptionComesBackAsU009) {
  // The device's own ErrorCode and ErrorMessage pass through unchanged, while the kiosk supplies
  // the U009 code and the message beside them, which this reply lacks.
  kiosk_device.always(fake::json(
      200,
      R"({"status":false,"response":{"Exception":{"ErrorCode":"E12","ErrorMessage":"jam"}}})"));
  EXPECT_EQ(post("/ajax/insert-pincode", "{}").body,
            R"({"status":false,"response":{"response_code":"U009","response_msg":"АЛДАА.",)"
            R"("Exception":{"ErrorCode":"E12","ErrorMessage":"jam"}}})");
}

// Runs the request's own decoder on the same body to get the expected text, so the test does not
// depend on the decoder's wording. "decoded" marks a body that was accepted, which the caller then
// rejects as a test failure.
template <class Request>
std::string decoderText(const std::string& body) {
  Request request;
  try {
    decode(body, request);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "decoded";
}

TEST_F(CardTest, MalformedBodiesAreRefusedBeforeTheDevice) {
  struct Case {
    const char* path;
    // A plain function pointer, so that each row can name the decoderText instance for the record
    // its route decodes.
    std::string (*expected)(const std::string&);
  };
  const std::vector<Case> cases = {{"/ajax/insert-card", decoderText<InsertCardJSON>},
                                   {"/ajax/insert-pincode", decoderText<InsertPinJSON>},
                                   {"/ajax/cancel-operation", decoderText<CancelRequestJSON>}};
  for (const Case& c : cases) {
    // Nothing at all, text that is not JSON, JSON that is not an object, and an object whose
    // reference is a number instead of a string.
    for (const std::string body : {"", "not json", "[1]", R"({"db_ref_no":7})"}) {
      SCOPED_TRACE(std::string(c.path) + " " + body);
      const auto answer = post(c.path, body);
      EXPECT_EQ(answer.code, 400);
      EXPECT_EQ(answer.body, c.expected(body));
      EXPECT_NE(answer.body, "decoded");
    }
  }
  // Checked after all twelve posts: insert-card must not even send its cancel for a body it cannot
  // decode.
  EXPECT_TRUE(kiosk_device.requests().empty());
}

TEST_F(CardTest, PinStatusHoldsOnlyForResponseCode000) {
  struct Case {
    bool status;
    std::string code;
    bool answered;
  };
  // Status stays true only when the device says true and the code is "000". True with "055" or
  // with an empty code becomes false, and a false from the device stays false even beside "000".
  for (const Case& c : std::vector<Case>{
           {true, "000", true}, {true, "055", false}, {true, "", false}, {false, "000", false}}) {
    SCOPED_TRACE(c.code);
    kiosk_device.always(DeviceReply(c.status, {{"db_ref_no", "R1"}, {"response_code", c.code}}));
    const Json answer = Json::parse(post("/ajax/insert-pincode", "{}").body);
    EXPECT_EQ(answer["status"], c.answered);
    EXPECT_EQ(answer["response"]["db_ref_no"], "R1") << "the rest of the reply is unchanged";
  }
}

TEST_F(CardTest, InsertPincodeSendsThePagesValuesWithoutMakingAReference) {
  post("/ajax/insert-pincode",
       R"({"zer_phone":"99119911","zer_amount":"2000","prg_name":"Lumivo"})");
  ASSERT_EQ(kiosk_device.requests().size(), 1u);
  // Unlike insert-card, a missing reference is sent as an empty string, and no cancel goes first.
  // The page's zer_amount becomes the command's amount.
  EXPECT_EQ(kiosk_device.requests()[0].body,
            R"({"service_name":"insertPin","service_params":)"
            R"({"db_ref_no":"","amount":"2000","prg_name":"Lumivo"}})");
}

TEST_F(CardTest, PasswordBufferTranslatesTheClearKeyAlone) {
  struct Case {
    std::string reported;
    std::string answered;
  };
  // Only a buffer that is exactly the one character \x0E becomes "C". Two of them come back
  // untouched, so the whole string is compared and characters are not replaced one by one.
  for (const Case& c : std::vector<Case>{
           {"\x0E", "C"}, {"*", "*"}, {"\x0E\x0E", "\x0E\x0E"}, {"12", "12"}, {"", ""}}) {
    kiosk_device.always(DeviceReply(true, {{"buffer_str", c.reported}, {"buffer_size", 1}}));
    const Json answer = Json::parse(post("/ajax/password-buffer", "{}").body);
    EXPECT_EQ(answer["response"].value("buffer_str", ""), c.answered);
  }
}

TEST_F(CardTest, BufferPollsAcceptAnyBody) {
  kiosk_device.always(DeviceReply(true, {{"remove_card", true}}));
  for (const char* body : {"", "garbage", "{}"}) {
    const auto answer = post("/ajax/insert-card-buffer", body);
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(answer.body, R"({"status":true,"response":{"remove_card":true,"Exception":{}}})");
    EXPECT_EQ(post("/ajax/password-buffer", body).code, 200);
  }
  // Six commands, two for each of the three bodies: whatever the page posted, none of it reaches
  // the device.
  for (const auto& request : kiosk_device.requests()) {
    const ServiceRequestJSON command = DeviceCommand(request);
    EXPECT_TRUE(command.ServiceParams.is_null()) << request.body;
  }
  // The first command belongs to insert-card-buffer, which is posted first in each round.
  EXPECT_EQ(DeviceCommand(kiosk_device.requests()[0]).ServiceName, "getRemoveCardBuffer");
}

// The page polls the PIN buffer while insert-pincode is still waiting for the PIN pad.
TEST_F(CardTest, PinBufferIsAnsweredWhileThePinIsPending) {
  // Long enough for the buffer poll to finish while the PIN is still pending, and short enough
  // that the stalled insertPin soon ends in the time-out checked last.
  set_timeouts(2s);
  kiosk_device.handle([](const fake::ReceivedRequest& request) {
    if (DeviceCommand(request).ServiceName == "insertPin") return fake::stall();
    return DeviceReply(true, {{"buffer_str", "*"}, {"buffer_size", 1}});
  });
  // Written by the background thread and read here. Declared before the future, whose destructor
  // waits for that thread, so the flag outlives its last write. The loop below also reads it, so
  // an early answer cannot leave the test spinning.
  std::atomic<bool> pin_answered{false};
  auto pin = std::async(std::launch::async, [&] {
    const auto answer = post("/ajax/insert-pincode", "{}");
    pin_answered = true;
    return answer;
  });
  while (kiosk_device.requests().empty() && !pin_answered) std::this_thread::sleep_for(1ms);

  const auto buffer = post("/ajax/password-buffer", "{}");
  // Still false after the poll has returned, which shows that the two requests overlapped at the
  // kiosk.
  EXPECT_FALSE(pin_answered) << "the buffer poll waited for the PIN";
  EXPECT_EQ(buffer.body,
            R"({"status":true,"response":{"buffer_str":"*","buffer_size":1,"Exception":{}}})");
  EXPECT_EQ(pin.get().body, ErrorForm("U007", "Halvora API response Time out."));
}

}  // namespace
}  // namespace zk
