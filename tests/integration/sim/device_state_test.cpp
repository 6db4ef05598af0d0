// What the simulated hardware remembers: PIN entry over time, the card to take out, the SIM at
// the dispenser's gate, and the printed receipts.
#include <gtest/gtest.h>

#include "sim/device_peer.hpp"
#include "sim/prints.hpp"

namespace zk::sim {
namespace {

using std::chrono::milliseconds;

// Half a second per digit, four digits and two SIMs: small round values that the expectations
// below are worked out from. Each test makes its own state, so none depends on another.
DeviceState make_state() {
  return DeviceState(DeviceSettings{milliseconds(500), 4, {"S1", "S2"}});
}

// The time is an argument, so no test has to sleep. The count is the elapsed time divided by 500
// ms, rounded down and capped at four: 1250 ms gives 2, and 9000 ms would give 18 but stays at 4.
TEST(DeviceState, PinFillsOneDigitPerStepUpToItsLength) {
  DeviceState state = make_state();
  const DeviceState::TimePoint t0{};
  EXPECT_EQ(state.pin_digits(t0), 0);  // no entry yet
  state.start_pin(t0);
  const std::pair<int, int> expected[] = {{0, 0},    {499, 0},  {500, 1}, {1250, 2},
                                          {1999, 3}, {2000, 4}, {9000, 4}};
  for (const auto& [ms, digits] : expected)
    EXPECT_EQ(state.pin_digits(t0 + milliseconds(ms)), digits) << ms << " ms";
  // A cancel drops the entry rather than freezing it: the same 9000 ms that gave 4 digits above
  // now gives 0.
  state.cancel();
  EXPECT_EQ(state.pin_digits(t0 + milliseconds(9000)), 0);
}

// start_pin returns a number for its entry, by which a caller can ask later whether that entry is
// still the current one. Starting another entry ends the first just as a cancel does.
TEST(DeviceState, ALaterOrCancelledEntryEndsTheEarlierOne) {
  DeviceState state = make_state();
  const int first = state.start_pin({});
  EXPECT_TRUE(state.pin_still_running(first));
  const int second = state.start_pin({});
  EXPECT_FALSE(state.pin_still_running(first));
  state.cancel();
  EXPECT_FALSE(state.pin_still_running(second));
}

TEST(DeviceState, ACardIsToBeRemovedOnceAfterTheSaleOrCancel) {
  DeviceState state = make_state();
  state.release_card();  // the cancel before insertCard: no card yet
  EXPECT_FALSE(state.take_remove_card());
  state.insert_card();
  EXPECT_FALSE(state.take_remove_card());  // still being read
  state.release_card();
  EXPECT_TRUE(state.take_remove_card());
  EXPECT_FALSE(state.take_remove_card());  // taken
  state.insert_card();
  // Cancelling the whole operation releases an inserted card just as release_card does.
  state.cancel();
  EXPECT_TRUE(state.take_remove_card());
}

TEST(DeviceState, SimsLeaveTheGateInOrderUntilTheDispenserIsEmpty) {
  DeviceState state = make_state();
  EXPECT_EQ(state.sim_at_gate(), "S1");
  EXPECT_EQ(state.sim_at_gate(), "S1");  // reading the serial does not move the card
  EXPECT_EQ(state.move_sim(), "S1");
  EXPECT_EQ(state.sim_at_gate(), "S2");
  EXPECT_EQ(state.move_sim(), "S2");
  EXPECT_EQ(state.sim_at_gate(), std::nullopt);
  EXPECT_EQ(state.move_sim(), std::nullopt);
  // A reset refills the dispenser from the first SIM, even after it has run empty.
  state.reset();
  EXPECT_EQ(state.sim_at_gate(), "S1");
}

TEST(Prints, HexDecodesEitherCaseAndRefusesAnythingElse) {
  EXPECT_EQ(decode_hex("89504E47"), std::string("\x89PNG"));
  // The length is given because the first byte is zero, which would otherwise end the string at
  // once.
  EXPECT_EQ(decode_hex("00ff7A"), std::string("\x00\xff\x7a", 3));
  // Empty input is valid and decodes to no bytes, which differs from the nullopt of a refusal.
  EXPECT_EQ(decode_hex(""), std::string());
  // One case has an odd number of digits, two have letters beyond F, and one has a space although
  // its length is even.
  for (const char* bad : {"0", "0G", "12 3", "xx"}) EXPECT_EQ(decode_hex(bad), std::nullopt) << bad;
}

// The list repeats text lines but gives only the size of an image: ten hex digits become
// "bytes":5. The bytes themselves come from image(), which takes the document's seq and finds the
// image even behind a text line.
TEST(Prints, KeepsDocumentsWithTheirImageBytes) {
  PrintStore store;
  const auto seq = store.add(Json::parse(R"({"doc_name": "20240517101010", "lines": [
      {"line_type": "text", "data": "Баярлалаа"}, {"line_type": "image", "data": "89504E4701"}]})"));
  ASSERT_EQ(seq, 1);
  EXPECT_EQ(
      encode(store.list()).dump(),
      R"([{"seq":1,"doc_name":"20240517101010","lines":[{"line_type":"text","text":"Баярлалаа"},)"
      R"({"line_type":"image","bytes":5}]}])");
  EXPECT_EQ(store.image(1), std::string("\x89PNG\x01"));
  EXPECT_EQ(store.image(2), std::nullopt);
  // A bad document is refused as a whole: not an object, lines that are no array, an image without
  // data, or data that is not hex. The size check after the loop shows that none left a trace.
  for (const char* bad : {R"(null)", R"({"lines": 3})", R"({"lines": [{"line_type": "image"}]})",
                          R"({"lines": [{"line_type": "image", "data": "XYZ"}]})"})
    EXPECT_EQ(store.add(Json::parse(bad)), std::nullopt) << bad;
  EXPECT_EQ(store.list().size(), 1u);
  store.clear();
  EXPECT_TRUE(store.list().empty());
}

}  // namespace
}  // namespace zk::sim
