// The production application's view of the bill payment, top-up and identity screens: their routes
// in the route table's order, and their templates rendered from the embedded store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_peer.hpp"
#include "peer_fixture.hpp"
#include "zerova/bill_payment_views.hpp"
#include "zerova/identity_views.hpp"
#include "zerova/topup_views.hpp"

namespace zk {
namespace {

using Handler = void (*)(http::Context&);

// The handler is a plain function pointer, so the one found in the router can be compared with it
// by ==.
struct RouteRow {
  const char* method;
  const char* path;
  Handler handler;
};

// These screens' rows of the route table, in registration order.
const std::vector<RouteRow> kRows = {
    {"GET", "/zerova/payment", zerovaPaymentView},
    {"POST", "/zerova/payment-transaction", zerovaPaymentTransactionView},
    {"GET", "/zerova/unit", zerovaUnitView},
    {"POST", "/zerova/unit-transaction", zerovaUnitTransactionView},
    {"POST", "/zerova/ajax/info", ajaxInfoView},
    {"POST", "/zerova/ajax/invoice", ajaxInvoiceView},
    {"POST", "/zerova/ajax/card", ajaxCardView},
    {"POST", "/zerova/ajax/dealer-check", ajaxDealerCheckView},
    {"POST", "/zerova/ajax/payment-send-payment", ajaxPaymentSendPaymentView},
    {"POST", "/zerova/ajax/charge", ajaxChargeView},
    {"POST", "/zerova/ajax/get_sso_info", ajaxSSOView},
    {"POST", "/zerova/ajax/get_sso_result", ajaxSSOResultView},
    {"POST", "/zerova/ajax/get_gsign", ajaxGSignView},
    {"POST", "/zerova/ajax/check_xyp_confirm", ajaxXypConfirmView},
    {"POST", "/zerova/ajax/upd_xyp_confirm", ajaxXypUpdateView},
    {"POST", "/zerova/ajax/get_otp_info", ajaxOTPView},
    {"POST", "/zerova/ajax/check_otp", ajaxCheckOTPView},
    {"POST", "/zerova/ajax/get_pekko_request", ajaxGetPekkoRequest},
    {"POST", "/zerova/ajax/check_pekko_result", ajaxCheckPekkoResult},
    {"POST", "/zerova/ajax/pass-send-payment", ajaxSendPaymentView},
    {"POST", "/zerova/ajax/pass-charge", ajaxSendChargeView},
    {"POST", "/zerova/ajax/pass-dealer-charge", ajaxPassDealerChargeView},
    {"POST", "/zerova/ajax/tour_charge", ajaxTestChargeView},
    {"POST", "/zerova/ajax/dealer-charge", ajaxDealerChargeView},
};

class ZerovaPagesTest : public fake::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    // The monitor's address is replaced before the application is built, so that the build already
    // sees the refusing one.
    set_env("ZERKIOSK_MONITOR_URL", fake::refused_url());
    app = BuildApp(/*production=*/true);
  }

  std::unique_ptr<App> app;
};

TEST_F(ZerovaPagesTest, RoutesAreRegisteredInTheTablesOrder) {
  const auto& routes = app->router.routes();
  // The comparison below is strict, so the first row must not sit at index 0 of the table. Routes
  // of other screens may lie between these rows; only the relative order counts.
  std::size_t previous = 0;
  for (const RouteRow& row : kRows) {
    const auto match = app->router.match(row.method, row.path);
    ASSERT_TRUE(match) << row.method << " " << row.path;
    // target() gives null unless the stored callable is exactly this pointer type. A handler
    // registered through a lambda would therefore fail the next assertion even if it called the
    // right view.
    const Handler* target = match->route.handler.target<Handler>();
    ASSERT_NE(target, nullptr) << row.path;
    EXPECT_EQ(*target, row.handler) << row.path;
    // The subtraction needs match->route to refer to the element inside the router's own vector.
    // With a copy of the route the difference would have no meaning.
    const std::size_t index = static_cast<std::size_t>(&match->route - routes.data());
    EXPECT_GT(index, previous) << row.path << " is out of order";
    previous = index;
  }
  // The path exists for POST, so a match here would mean that the method is ignored.
  EXPECT_FALSE(app->router.match("GET", "/zerova/ajax/info"));
}

TEST_F(ZerovaPagesTest, TemplatesRenderAndEscapeTheirContext) {
  // The phone carries markup on purpose: the payment page must show it as &lt;b&gt;, and the raw
  // tag must not appear in any page.
  const Json transaction = {{"phone", "<b>88110001</b>"},
                            {"amount", "45600"},
                            {"db_ref_no", "20240501120000"},
                            {"entrno", "3001245"},
                            {"glTour", "adkiosk"}};
  // Each text in shown must occur somewhere in the page; neither its position nor its order is
  // checked.
  struct Case {
    const char* name;
    Json data;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"zerova/payment.html",
       Json::object(),
       {"id=\"id_zer_phone\"", "ТӨЛБӨРИЙН ДЭЛГЭРЭНГҮЙ ХАРАХ", "ТӨЛБӨРИЙН ҮЛДЭГДЭЛ",
        "verify_phone_by_otp", "action=\"/zerova/payment-transaction\""}},
      {"zerova/payment_transaction.html",
       transaction,
       {"ХУВЬ ХЭРЭГЛЭГЧ", "БАЙГУУЛЛАГА", "&lt;b&gt;88110001&lt;/b&gt;", "value=\"20240501120000\"",
        "/zerova/ajax/payment-send-payment", "data-kiosk-mode=\"adkiosk\""}},
      {"zerova/unit.html",
       Json::object(),
       {"zerova-unit", "action=\"/zerova/unit-transaction\"", "ХОНОГТОЙ", "МОБАЙЛ ДИЛЛЕР"}},
      {"zerova/unit_transaction.html", transaction, {"/zerova/ajax/charge", "value=\"3001245\""}},
      {"zerova/unit_dealer_transaction.html",
       transaction,
       {"ЦЭНЭГЛЭХ", "/zerova/ajax/pass-dealer-charge"}},
  };
  for (const Case& c : cases) {
    std::string page;
    // The assignment sits inside the macro so that page is still at hand afterwards. A template
    // that throws ends the test, whereas missing texts are all reported.
    ASSERT_NO_THROW(page = app->Render(c.name, c.data).html) << c.name;
    for (const std::string& text : c.shown)
      EXPECT_NE(page.find(text), std::string::npos) << c.name << " lacks " << text;
    // This runs for every template, but it can fail only for those given the transaction, as the
    // others get an empty object.
    EXPECT_EQ(page.find("<b>88110001"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace zk
