// JSON that the decoder refuses rather than crash on: nesting past the depth limit and numbers
// out of range, in a page's request body and in a peer's answer. Each ends as that route's decode
// error, and the kiosk goes on answering.
#include <gtest/gtest.h>

#include "kiosk_server.hpp"

namespace zk {
namespace {

using fake::ErrorForm;

// Deep enough to overflow the stack of a recursive decoder, small enough for a route's body limit.
const std::string kDeep =
    R"({"a":)" + std::string(30'000, '[') + std::string(30'000, ']') + R"(,"b":1})";
const std::string kTooDeep = "json: nesting deeper than 64 levels";
const std::string kHuge = R"({"a":1e400})";
const std::string kOverflow = "number overflow parsing '1e400'";
const std::string kUnreadable = ErrorForm("U001", "Интернэт сүлжээ тасарсан байна.");

struct Case {
  const char* name;
  std::string json;
  std::string text;  // the decoder's
};
const std::vector<Case> kCases = {{"deep", kDeep, kTooDeep}, {"1e400", kHuge, kOverflow}};

class JsonLimitsTest : public fake::KioskServerTest {
 protected:
  // The kiosk still serves after what came before.
  void ExpectStillAnswering() {
    const auto answer = post("/ajax/check-menu-disabled", R"({"menu_keys":["ZerovaPayment"]})");
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(answer.body, R"({"menu_data":[{"menu_key":"ZerovaPayment","status":false}]})");
  }
};

TEST_F(JsonLimitsTest, RequestBodiesAnswerTheRoutesDecodeError) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto plain = post("/ajax/insert-card", c.json);
    EXPECT_EQ(plain.code, 400);
    EXPECT_EQ(plain.body, c.text);
    const auto form = post("/ajax/check-menu-disabled", c.json);
    EXPECT_EQ(form.code, 200);
    EXPECT_EQ(form.body, kUnreadable);
    ExpectStillAnswering();
  }
  EXPECT_TRUE(kiosk_device.requests().empty());
}

TEST_F(JsonLimitsTest, DeviceAnswersAnswerTheErrorForm) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    kiosk_device.always(fake::json(200, c.json));
    const auto answer = post("/ajax/insert-pincode", "{}");
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(answer.body, kUnreadable);
    ExpectStillAnswering();
  }
}

}  // namespace
}  // namespace zk
