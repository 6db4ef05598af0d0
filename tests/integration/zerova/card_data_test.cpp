// The card number and holder the terminal reports reach the operator as reported, and the logs,
// the page answers and the receipt data only masked.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "zerova/topup_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::Value;

constexpr const char* kShownPan = "421234******5678";

// The simulator's card sale, which reports the full number and the holder's name.
Value SimulatorCardSale() {
  std::ifstream file(std::string(ZK_SOURCE_DIR) + "/sim/data/device.json");
  return Value::parse(file)["fragments"]["card_sale"];
}

class CardDataTest : public fake::ZerovaTest {
 protected:
  void SetUp() override {
    ZerovaTest::SetUp();
    sale_ = SimulatorCardSale();
    pan_ = sale_["response"]["pan"];
    holder_ = sale_["response"]["card_holder_name"];
  }

  // Nothing the page or the log got holds the number in full or the holder's name.
  void expect_hidden(const std::string& page) const {
    EXPECT_EQ(page.find(pan_), std::string::npos) << page;
    EXPECT_EQ(page.find(holder_), std::string::npos) << page;
    for (const std::string& line : log_lines()) {
      EXPECT_EQ(line.find(pan_), std::string::npos) << line;
      EXPECT_EQ(line.find(holder_), std::string::npos) << line;
    }
  }

  Value sale_;
  std::string pan_;
  std::string holder_;
};

TEST_F(CardDataTest, TheSimulatorCardReportsTheFullNumber) {
  EXPECT_EQ(pan_, "4212345678905678");
  EXPECT_FALSE(holder_.empty());
}

TEST_F(CardDataTest, OnlyTheOperatorGetsTheCardAsReported) {
  const struct {
    void (*handler)(http::Context&);
    const char* receipt;  // where the page finds the receipt's bank transactions
  } cases[] = {
      {ajaxChargeView, "/vatresponse/bankTransactions/0"},
      {ajaxDealerChargeView, "/bankTransactions/0"},
  };
  answer_device("doSaleTransaction", fake::json(200, sale_.dump()));
  for (const auto& c : cases) {
    const Value request = {{"msisdn", "85110001"}, {"amount", "5000"},    {"id", fresh_reference()},
                           {"vattype", "P"},       {"entrno", "5002001"}, {"company", "Zerova"}};
    const http::Response page = call(c.handler, request.dump());

    EXPECT_EQ(operator_commands().back()["payment_lines"], Value::array({sale_}));
    const Value shown = answer(page).at(Value::json_pointer(c.receipt));
    EXPECT_EQ(shown["pan"], kShownPan);
    EXPECT_FALSE(shown.contains("card_holder_name"));
    EXPECT_EQ(shown["rrn"], sale_["response"]["rrn"]);
    expect_hidden(page.body);
  }
  EXPECT_EQ(journal().back().sale.maskedPan, kShownPan);
}

TEST_F(CardDataTest, ADeclinedSaleReachesThePageMasked) {
  Value declined = sale_;
  declined["status"] = false;
  declined["response"]["response_code"] = "051";
  answer_device("doSaleTransaction", fake::json(200, declined.dump()));
  const Value request = {{"msisdn", "85110001"}, {"amount", "5000"}, {"id", "20240501120000"}};

  const http::Response page = call(ajaxChargeView, request.dump());

  EXPECT_TRUE(operator_commands().empty());
  EXPECT_EQ(answer(page)["response"]["pan"], kShownPan);
  EXPECT_EQ(answer(page)["response"]["response_code"], "051");
  expect_hidden(page.body);
}

}  // namespace
}  // namespace zk
