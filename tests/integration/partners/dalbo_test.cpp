// Home internet: the pages' context and forms (lookups and payments are the operator's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.hpp"
#include "partners/dalbo_views.hpp"
#include "zerova_fixture.hpp"

namespace zk {
namespace {

using fake::Value;

// Calls the home internet page handlers directly and checks the template they pick and the data
// they hand to it. The transaction pages take a posted form, whose type is named here.
constexpr const char* kForm = "application/x-www-form-urlencoded";

class DalboTest : public fake::ZerovaTest {};

TEST_F(DalboTest, HomeIsMarkedTestOnlyWhenTheSettingSaysExactlyTrue) {
  for (const std::string setting : {"true", "TRUE", "1", ""}) {
    glIsTest.set(setting);
    const Value data = rendered_data(call(dalboInternetHomeView, ""));
    // For any other value the key is absent, not false, so "TRUE" and "1" leave the page unmarked.
    EXPECT_EQ(data.contains("is_test"), setting == "true") << setting;
    EXPECT_EQ(data["current_version"], std::string(glVersion));
  }
  // The setting is global and outlives this test.
  glIsTest.set("");
}

TEST_F(DalboTest, TransactionPagesCarryTheUnitForm) {
  const std::string form = "Phone=88990001&Amount=35000&DbRefNo=R1&EntrNo=8001001";
  const Value data = {{"phone", "88990001"},
                      {"amount", "35000"},
                      {"db_ref_no", "R1"},
                      {"entrno", "8001001"},
                      {"glTour", "kiosk"}};
  struct Case {
    void (*handler)(http::Context&);
    std::string page;
  };
  for (const Case& c : std::vector<Case>{
           {dalboInternetPaymentTransactionView, "dalbo_internet/payment_transaction.html"},
           {dalboInternetUnitTransactionView, "dalbo_internet/unit_transaction.html"}}) {
    const http::Response page = call(c.handler, form + "&Action=unit-charge", kForm);
    EXPECT_EQ(rendered_template(page), c.page);
    // The whole context is compared, so "Action" is accepted in the form but must not reach the
    // page.
    EXPECT_EQ(rendered_data(page), data);
    // A field the form does not know fails the request.
    EXPECT_EQ(call(c.handler, form + "&Other=1", kForm).status, 500);
  }
  EXPECT_EQ(rendered_data(call(dalboInternetPaymentView, "")), Value({{"glTour", "kiosk"}}));
}

}  // namespace
}  // namespace zk
