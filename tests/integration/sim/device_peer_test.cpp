// The device service at both addresses: every command of the kiosk's vocabulary, the card sale,
// the PIN pad filling over time, the SIM dispenser and the printer.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "sim_fixture.hpp"

namespace zk::sim {
namespace {

using Device = SimTest;

// The data is hex text for the eight-byte PNG signature: 16 digits give 8 bytes. The receipts test
// further down relies on both facts, expecting "bytes":8 in the list and the decoded signature as
// the image body.
const Json kPrintDoc = {{"doc_name", "20240517101010"},
                        {"lines", {{{"line_type", "image"}, {"data", "89504E470D0A1A0A"}}}}};

// A row goes out twice, under the kiosk name at "device-kiosk" and under the other name at
// "device". The names differ in three rows (the cancel, the PIN buffer and the sale); elsewhere
// they are repeated so that one loop can serve both addresses.
TEST_F(Device, EveryCommandIsAnsweredAtBothAddresses) {
  struct Case {
    const char* kiosk_name;  // mode "kiosk"
    const char* other_name;  // every other mode
    Json params;
  };
  const Json ref = {{"db_ref_no", "20240517101010"}, {"amount", "1000"}, {"prg_name", ""}};
  const Case cases[] = {
      {"cancelOperation", "cancelTxn", ref},
      {"insertCard", "insertCard", ref},
      {"getRemoveCardBuffer", "getRemoveCardBuffer", nullptr},
      {"insertPin", "insertPin", ref},
      {"getPasswordBuffer", "getPinBuffer", nullptr},
      {"dispenserGetSimNo", "dispenserGetSimNo", {{"db_ref_no", "1"}, {"zer_phone", ""}}},
      {"dispenserGetSimCard", "dispenserGetSimCard", {{"db_ref_no", "1"}}},
      {"dispenserCardToBin", "dispenserCardToBin", {{"db_ref_no", "1"}}},
      {"printOperation", "printOperation", {{"print_doc", kPrintDoc}}},
      {"confirmSaleCompleted",
       "confirmSaleCompleted",
       {{"db_ref_no", "1"}, {"trace_no", "7"}, {"ddtd", "B1"}, {"is_vatps", "false"}}},
      {"doSaleTransaction", "processTxn", ref},
      {"passMpmSaleQr", "passMpmSaleQr", ref},
      {"passInquiry",
       "passInquiry",
       {{"db_ref_no", "1"}, {"payment_request_id", "QR1"}, {"qr_data", "x"}}},
  };
  // The rows run in order against one simulator, so state carries over from row to row. Fetching
  // and binning a card each use up a SIM at both addresses, four in all, so the committed stock
  // must hold at least four for these rows to answer "000".
  for (const auto& [kiosk_name, other_name, params] : cases) {
    for (const auto& [listener, name] :
         {std::pair{"device-kiosk", kiosk_name}, std::pair{"device", other_name}}) {
      const Json reply = device(name, params, listener);
      EXPECT_EQ(reply["status"], true) << listener << " " << name << ": " << reply.dump();
      EXPECT_EQ(reply["response"]["response_code"], "000") << listener << " " << name;
    }
  }
}

// An unknown command gets a reply with status false and an ErrorCode inside "Exception", while a
// body that is not JSON is already refused at the HTTP level with 400, still with a JSON body that
// says status false.
TEST_F(Device, UnknownAndMalformedCommandsAreRefused) {
  const Json unknown = device("insertCoin");
  EXPECT_EQ(unknown["status"], false);
  EXPECT_EQ(unknown["response"]["Exception"]["ErrorCode"], "E404");
  const auto malformed = send("POST", "device-kiosk", "/", "not json");
  EXPECT_EQ(malformed.code, 400);
  EXPECT_EQ(json(malformed)["status"], false);
  // Entry 0 is the insertCoin request and entry 1 the malformed one, so refused requests are
  // journalled too, in order of arrival.
  EXPECT_EQ(journal()[1]["command"], "");  // no command name to key scenarios on
}

TEST_F(Device, CardSaleAnswersTheSaleRecordWithTheReferenceAndAmount) {
  const Json sale = device(
      "processTxn",
      {{"db_ref_no", "20240517101010"}, {"amount", "45600"}, {"vatps_bill_type", "1"}}, "device");
  EXPECT_EQ(sale["status"], true);
  const Json& response = sale["response"];
  EXPECT_EQ(response["db_ref_no"], "20240517101010");
  EXPECT_EQ(response["amount"], "45600");
  // The empty default makes a missing member and an empty one fail alike, and the key is printed
  // to tell which it was.
  for (const char* key : {"trace_no", "rrn", "pan", "auth_code", "terminal_id", "date", "time",
                          "merchant_name", "model", "operation", "term_app_name", "version"})
    EXPECT_FALSE(response.value(key, "").empty()) << key;
  // A second sale must get a trace number of its own, so the number cannot be a constant in the
  // answer data.
  EXPECT_NE(device("doSaleTransaction", {{"db_ref_no", "2"}})["response"]["trace_no"],
            response["trace_no"]);
}

// The order is the point here: a cancel with no card inserted must not leave a removal pending,
// the inserted card stays in during the sale, and the sale's end releases it. Reading the flag
// clears it, hence true once and then false.
TEST_F(Device, TheCardIsToBeTakenOutOnceTheSaleIsOver) {
  const auto remove_card = [&] {
    // An answer without "remove_card" counts as false, so the lambda works whether the member is
    // left out or sent as false.
    return device("getRemoveCardBuffer", nullptr, "device")["response"].value("remove_card", false);
  };
  device("cancelTxn", {{"db_ref_no", "1"}}, "device");
  device("insertCard", {{"db_ref_no", "1"}}, "device");
  EXPECT_FALSE(remove_card());
  device("processTxn", {{"db_ref_no", "1"}, {"amount", "1000"}}, "device");
  EXPECT_TRUE(remove_card());
  EXPECT_FALSE(remove_card());
}

// The insertPin request is held open until the digits are in, so it runs on a second thread while
// this one polls the buffer. std::launch::async matters: a deferred call would start only at
// pin.get(), after the polling, and the buffer would stay empty throughout.
TEST_F(Device, PinBufferFillsWhileInsertPinWaitsForTheCustomer) {
  auto pin = std::async(std::launch::async, [&] {
    return device("insertPin", {{"db_ref_no", "P"}});
  });
  std::vector<int> sizes;
  // Ends at four digits or after 2000 polls, so a buffer that never fills fails the test instead
  // of hanging it here. The empty() check comes first because back() on an empty vector is
  // undefined.
  for (int poll = 0; poll < 2000 && (sizes.empty() || sizes.back() < 4); ++poll) {
    const Json buffer = device("getPasswordBuffer")["response"];
    const int size = buffer.value("buffer_size", 0);
    // The digits themselves never show: two entered digits read as "**", with buffer_length as the
    // string "2" and buffer_size as the number 2.
    EXPECT_EQ(buffer["buffer_str"], std::string(static_cast<std::size_t>(size), '*'));
    EXPECT_EQ(buffer["buffer_length"], std::to_string(size));
    // Only changes are kept, so a poll that misses a step does no harm: 0, 2, 4 passes the order
    // check as well as 0, 1, 2, 3, 4.
    if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), 4);
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  const Json entered = pin.get();
  EXPECT_EQ(entered["status"], true);
  EXPECT_EQ(entered["response"]["response_code"], "000");
  // The full buffer stays readable after insertPin has answered, and at the other address as well,
  // so both listeners share one PIN entry.
  EXPECT_EQ(device("getPinBuffer", nullptr, "device")["response"]["buffer_size"], 4);
}

// With a minute per digit no digit arrives while the test runs, so the entry can end early only
// through a cancel. The value is set in the constructor, which GoogleTest runs before SetUp().
class SlowCustomer : public SimTest {
 protected:
  SlowCustomer() { pin_digit_ms = 60'000; }
};

TEST_F(SlowCustomer, CancelEndsAPinEntryInProgress) {
  auto pin = std::async(std::launch::async, [&] {
    return device("insertPin", {{"db_ref_no", "P"}});
  });
  // The cancel must not overtake the PIN request, or it would find no entry to end and insertPin
  // would go on waiting for its digits. The journal shows the request while it is still
  // unanswered, which makes it usable as the signal.
  for (int poll = 0; poll < 5000 && journal("?command=insertPin").empty(); ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(device("getPasswordBuffer")["response"]["buffer_size"], 0);
  device("cancelOperation", {{"db_ref_no", "P"}});
  // Returns soon after the cancel rather than after the minutes four digits would take, and "C01"
  // tells a cancelled entry from a completed one.
  const Json ended = pin.get();
  EXPECT_EQ(ended["status"], false);
  EXPECT_EQ(ended["response"]["response_code"], "C01");
}

// Asking for the serial leaves the card where it is, so the bin command reports the same SIM;
// binning moves it, and the next question gets the second serial.
TEST_F(Device, DispenserHandsOutSimsInOrderAndRefusesWhenEmpty) {
  const Json first = device("dispenserGetSimNo", {{"db_ref_no", "1"}, {"zer_phone", ""}});
  EXPECT_EQ(first["response"]["sim_no"], "8997601231000000011");
  EXPECT_EQ(device("dispenserCardToBin", {{"db_ref_no", "2"}})["response"]["sim_no"],
            "8997601231000000011");
  EXPECT_EQ(device("dispenserGetSimNo")["response"]["sim_no"], "8997601231000000029");
  const auto stock = committed_data().device["sims"].size();
  // Starts at 1 because one SIM already went to the bin: with a stock of 3 the loop hands out 2.
  // After that, both asking for a serial and fetching a card must answer "S01".
  for (std::size_t i = 1; i < stock; ++i) EXPECT_EQ(device("dispenserGetSimCard")["status"], true);
  const Json empty = device("dispenserGetSimNo");
  EXPECT_EQ(empty["status"], false);
  EXPECT_EQ(empty["response"]["response_code"], "S01");
  EXPECT_EQ(device("dispenserGetSimCard")["response"]["response_code"], "S01");
}

// Ties two data files together: a serial added to the dispenser but not to the operator's data
// would answer "003", as the made-up serial "1" does at the end.
TEST_F(Device, EveryDispenserSerialIsKnownToTheOperatorsSimCheck) {
  const Json sims = committed_data().device["sims"];
  for (const auto& serial : sims) {
    const Json check = operator_command({{"cmd", "check-sim"}, {"simno", serial}, {"id", "1"}});
    // A known serial may answer "000", and then needs a 15-character imsi, or "002"; any other
    // code fails.
    EXPECT_TRUE(check["code"] == "000" ? check["imsi"].get<std::string>().size() == 15
                                       : check["code"] == "002")
        << check.dump();
  }
  EXPECT_EQ(operator_command({{"cmd", "check-sim"}, {"simno", "1"}})["code"], "003");
}

TEST_F(Device, PrintedReceiptsCanBeFetchedAsSent) {
  EXPECT_EQ(device("printOperation", {{"print_doc", kPrintDoc}}, "device")["status"], true);
  const Json bad = device("printOperation",
                          {{"print_doc", {{"lines", {{{"line_type", "image"}, {"data", "XY"}}}}}}});
  // The data "XY" is not hex, so the document is refused and not stored: the list below still has
  // one entry and /prints/2 is not found.
  EXPECT_EQ(bad["response"]["response_code"], "P02");
  EXPECT_EQ(control("GET", "/prints").body,
            R"([{"seq":1,"doc_name":"20240517101010","lines":[{"line_type":"image","bytes":8}]}])");
  const auto image = control("GET", "/prints/1");
  EXPECT_EQ(image.code, 200);
  EXPECT_EQ(image.body, std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(control("GET", "/prints/2").code, 404);
}

// The payment_request_id from the sale is passed on to the inquiry, which must echo it. The first
// inquiry already reports the sale as paid, so no polling is needed.
TEST_F(Device, QrSaleGivesCodeDataAndTheInquiryASaleRecord) {
  const Json sale = device("passMpmSaleQr", {{"db_ref_no", "Q1"}, {"amount", "5000"}}, "device");
  EXPECT_EQ(sale["response"]["db_ref_no"], "Q1");
  EXPECT_FALSE(sale["response"]["qr_data"].get<std::string>().empty());
  const std::string request_id = sale["response"]["payment_request_id"];
  const Json paid =
      device("passInquiry", {{"db_ref_no", "Q1"}, {"payment_request_id", request_id}}, "device");
  EXPECT_EQ(paid["status"], true);
  EXPECT_EQ(paid["response"]["response_code"], "000");
  EXPECT_EQ(paid["response"]["payment_request_id"], request_id);
  EXPECT_FALSE(paid["response"]["trace_no"].get<std::string>().empty());
}

}  // namespace
}  // namespace zk::sim
