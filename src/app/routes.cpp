#include "app/routes.hpp"

#include "app/fleet_views.hpp"
#include "app/fwd_views.hpp"
#include "app/locale_views.hpp"
#include "core/globals.hpp"
#include "kiosk/card_views.hpp"
#include "kiosk/home_views.hpp"
#include "kiosk/qr_views.hpp"
#include "kiosk/receipt_views.hpp"
#include "kiosk/sim_views.hpp"
#include "partners/dalbo_views.hpp"
#include "partners/kv90_views.hpp"
#include "partners/lumivo_views.hpp"
#include "partners/tvxa_views.hpp"
#include "zerova/bill_payment_views.hpp"
#include "zerova/data_package_views.hpp"
#include "zerova/home_views.hpp"
#include "zerova/identity_views.hpp"
#include "zerova/new_number_views.hpp"
#include "zerova/puk_code_views.hpp"
#include "zerova/restore_sim_views.hpp"
#include "zerova/topup_views.hpp"
#include "zerova/tour_views.hpp"
#include "zerova/upsell_views.hpp"

namespace zk {
namespace {

// The receipt drawing travels as the hex of a PNG: a receipt-wide image many receipts long fits.
constexpr std::size_t kReceiptBodyLimit = 4 * 1024 * 1024;
// The kiosk has one printer: a second drawing waits, unread, for the first to be printed.
constexpr std::size_t kReceiptsAtOnce = 1;
// A fingerprint scan is a small grey picture; its Base64 stays far below this.
constexpr std::size_t kFingerprintBodyLimit = 2 * 1024 * 1024;
// Reading and scaling a scan takes tens of megabytes; one customer sends one at a time.
constexpr std::size_t kOwnerChecksAtOnce = 2;
// The tourist pages send the passport photograph along with the consent and the new number.
constexpr std::size_t kPassportPhotoBodyLimit = 1024 * 1024;

// Once signed, the new number's carried form holds the customer's signature drawing (a PNG data
// URL, percent-encoded in a form post) on every page it is posted to, forward or back, and in the
// creation request: a dense signature drawn over the whole screen fits.
constexpr std::size_t kSignatureBodyLimit = 2 * 1024 * 1024;
constexpr const char* kSignedFormRoutes[] = {
    "/zerova/new-number",
    "/zerova/new-number-promo",
    "/zerova/new-number/package",
    "/zerova/new-number/cards",
    "/zerova/new-number/contract/personal",
    "/zerova/new-number/contract/other",
    "/zerova/new-number/contract/privacy",
    "/zerova/new-number/transaction",
};
constexpr const char* kSignedCreationRoutes[] = {
    "/zerova/ajax/create_new_number",
    "/zerova/ajax/pass-create-number",
};

// The relays of operator lookups, which wait for the operator on the I/O loop rather than on a
// thread: their handlers only read the page's small body (within the usual limit) and send the
// command.
constexpr const char* kLookupRoutes[] = {
    "/zerova/ajax/info",
    "/zerova/ajax/invoice",
    "/zerova/ajax/card",
    "/zerova/ajax/dealer-check",
    "/zerova/ajax/get_sso_result",
    "/zerova/ajax/check-sim-no",
    "/zerova/ajax/get-msisdn-reg-price",
    "/zerova/ajax/data_package",
};

// They wait on the device service, up to its 90 s time-out: the card, PIN, SIM, printer and QR
// endpoints, and the charges, which sell on the card reader or confirm the sale to the device.
constexpr const char* kDeviceRoutes[] = {
    "/ajax/insert-card",
    "/ajax/insert-pincode",
    "/ajax/get-sim-no",
    "/ajax/get-sim-card",
    "/ajax/sim-card-to-bin",
    "/ajax/print-reciept",
    "/ajax/pass_mpmsale",
    "/ajax/pass_inquiry",
    "/zerova/ajax/payment-send-payment",
    "/zerova/ajax/charge",
    "/zerova/ajax/pass-send-payment",
    "/zerova/ajax/pass-charge",
    "/zerova/ajax/pass-dealer-charge",
    "/zerova/ajax/tour_charge",
    "/zerova/ajax/dealer-charge",
    "/tvxa/ajax/pass-upsell",
    "/tvxa/ajax/pass-leasing",
    "/tvxa/ajax/pass-charge",
    "/tvxa/ajax/upsell",
    "/tvxa/ajax/charge",
    "/tvxa/ajax/leasing",
    "/zerova/ajax/pass-create-number",
    "/zerova/ajax/tour_create_newnumber",
    "/zerova/ajax/create_new_number",
    "/zerova/ajax/pass-data-package",
    "/zerova/ajax/pass-restore-sim",
    "/zerova/ajax/pass-upsell",
    "/zerova/ajax/restore-sim",
    "/zerova/ajax/additional/upsell",
    "/zerova/ajax/send_data",
    "/kv90/ajax/pass-kv90createnumber",
    "/kv90/ajax/kv90createnumber",
};

// The device calls that the device answers at once, made while a customer's card payment runs:
// the PIN and card-removal polls and the cancel.
constexpr const char* kQuickDeviceRoutes[] = {
    "/ajax/insert-card-buffer",
    "/ajax/password-buffer",
    "/ajax/cancel-operation",
};

}  // namespace

// The kiosk mode is read once at start, so the start page is fixed for the life of the process.
void RegisterHomeRoutes(http::Router& router, const SelfUpdater& updater) {
  router.get("/", Startup()->Mode == KioskMode::TourSim ? toursimHomeView : kioskHomeView);
  router.post("/fwd", FwdRoute(updater));
  router.get("/healthz", healthzView);
}

void RegisterRouteGroups(http::Router& router) {
  auto ajax = router.group("/ajax");
  ajax.post("/check-menu-disabled", ajaxCheckMenuDisabled);
  ajax.post("/insert-card", ajaxInsertCardView);
  ajax.post("/insert-card-buffer", ajaxInsertCardBufferView);
  ajax.post("/insert-pincode", ajaxInsertPincodeView);
  ajax.post("/cancel-operation", ajaxCancelOperationView);
  ajax.post("/password-buffer", ajaxPasswordBufferView);
  ajax.post("/get-sim-no", ajaxGetSimNoView);
  ajax.post("/get-sim-card", ajaxGetSimCardView);
  ajax.post("/sim-card-to-bin", ajaxSimCardToBinView);
  ajax.post("/print-reciept", ajaxPrintRecieptView);
  ajax.post("/check-vatname", ajaxCheckVatNameView);
  ajax.post("/get-locale", ajaxGetLocaleView);
  ajax.post("/set-locale", ajaxSetLocaleView);
  ajax.post("/pass_mpmsale", ajaxPassMpmQRView);
  ajax.post("/pass_inquiry", ajaxPassMpmInquiryView);
  ajax.get("/get_promo_video/{pk:int}", ajaxPromoVideoView);

  auto zerova = router.group("/zerova");
  zerova.get("/home", zerovaHomeView);
  zerova.get("/zer_home", zerovaMainHomeView);
  zerova.get("/pre_home", zerovaPreHomeView);
  zerova.get("/payment", zerovaPaymentView);
  zerova.post("/payment-transaction", zerovaPaymentTransactionView);
  zerova.get("/unit", zerovaUnitView);
  zerova.post("/unit-transaction", zerovaUnitTransactionView);
  zerova.get("/restore-sim", zerovaRestoreSimView);
  zerova.post("/action-restore-sim", zerovaActionRestoreSimView);
  zerova.get("/pukcode", zerovaPukCodeView);
  zerova.post("/new-number", zerovaNewNumberView);
  zerova.post("/new-number-promo", zerovaPromoNewNumberView);
  zerova.post("/new-number/package", zerovaNewNumberPackageView);
  zerova.post("/new-number/cards", zerovaNewNumberCardsView);
  zerova.post("/new-number/contract/personal", zerovaNewNumberPersonalInfoView);
  zerova.post("/new-number/contract/other", zerovaNewNumberOtherInfoView);
  zerova.post("/new-number/contract/privacy", zerovaNewNumberPirvacyPolicyView);
  zerova.post("/new-number/transaction", zerovaNewNumberTransactionView);
  zerova.get("/additional", zerovaAdditionalServicesView);
  zerova.get("/additional/upsell", zerovaUpSellView);
  zerova.post("/additional/action-upsell", zerovaUpSellActionView);
  zerova.post("/additional/upsell-transaction", zerovaUpSellTransactionView);
  zerova.get("/data_package", zerovaDataPackageView);
  zerova.post("/data_package_transaction", zerovaDataPackageTransactionView);

  auto zerova_ajax = router.group("/zerova/ajax");
  zerova_ajax.post("/info", ajaxInfoView);
  zerova_ajax.post("/invoice", ajaxInvoiceView);
  zerova_ajax.post("/card", ajaxCardView);
  zerova_ajax.post("/dealer-check", ajaxDealerCheckView);
  zerova_ajax.post("/payment-send-payment", ajaxPaymentSendPaymentView);
  zerova_ajax.post("/charge", ajaxChargeView);
  zerova_ajax.post("/get_sso_info", ajaxSSOView);
  zerova_ajax.post("/get_sso_result", ajaxSSOResultView);
  zerova_ajax.post("/get_gsign", ajaxGSignView);
  zerova_ajax.post("/check_xyp_confirm", ajaxXypConfirmView);
  zerova_ajax.post("/upd_xyp_confirm", ajaxXypUpdateView);
  zerova_ajax.post("/get_otp_info", ajaxOTPView);
  zerova_ajax.post("/check_otp", ajaxCheckOTPView);
  zerova_ajax.post("/get_pekko_request", ajaxGetPekkoRequest);
  zerova_ajax.post("/check_pekko_result", ajaxCheckPekkoResult);
  zerova_ajax.post("/pass-send-payment", ajaxSendPaymentView);
  zerova_ajax.post("/pass-charge", ajaxSendChargeView);
  zerova_ajax.post("/pass-data-package", ajaxPassDataPackageView);
  zerova_ajax.post("/pass-dealer-charge", ajaxPassDealerChargeView);
  zerova_ajax.post("/pass-restore-sim", ajaxPassRestoreSimView);
  zerova_ajax.post("/pass-create-number", ajaxPassCreateNumberView);
  zerova_ajax.post("/pass-upsell", ajaxPassUpSellView);
  zerova_ajax.post("/tour_charge", ajaxTestChargeView);
  zerova_ajax.post("/tour_create_newnumber", ajaxTourCreateNewNumberView);
  zerova_ajax.post("/dealer-charge", ajaxDealerChargeView);
  zerova_ajax.post("/pukcode", ajaxPukCodeView);
  zerova_ajax.post("/check-restore-sim", ajaxCheckRestoreSimView);
  zerova_ajax.post("/restore-sim", ajaxRestoreSimView);
  zerova_ajax.post("/number-search", ajaxNumberSearchView);
  zerova_ajax.post("/check_user_debit", ajaxCheckUserDebitView);
  zerova_ajax.post("/create_new_number", ajaxCreateNewNumberView);
  zerova_ajax.post("/check-msisdn-user", ajaxCheckMsisdnUserView);
  zerova_ajax.post("/check-sim-no", ajaxCheckSimView);
  zerova_ajax.post("/get-msisdn-reg-price", ajaxGetMsisdnRegPriceView);
  zerova_ajax.post("/additional/upsell-prod", ajaxZerovaUpSellProdView);
  zerova_ajax.post("/additional/upsell", ajaxZerovaUpSellView);
  zerova_ajax.post("/data_package", ajaxGetDataPackageView);
  zerova_ajax.post("/send_data", ajaxSendDataPackageView);
  zerova_ajax.post("/check_zerova_coupon", ajaxCheckPromoCodeView);
  zerova_ajax.post("/promo_package_data", ajaxCheckPromoCodeView);
  zerova_ajax.post("/msisdn-check", ajaxMsisdnCheckView);
  zerova_ajax.post("/toursim_package", ajaxTourSimPackageView);
  zerova_ajax.post("/toursim_number", ajaxTourSimNumberView);

  auto tour_sim = router.group("/tour_sim");
  tour_sim.get("", toursimHomeView);
  tour_sim.get("/home", kioskTourHomeView);
  tour_sim.get("/expat", kioskTourExpatView);
  tour_sim.post("/unit_transaction", zerovaTourUnitTransactionView);
  tour_sim.post("/tournumber_transaction", zerovaTourSimNumberTransactionView);

  auto lumivo = router.group("/lumivo");
  lumivo.get("/payment", lumivoPaymentView);
  lumivo.post("/payment/detail", lumivoPaymentDetailView);
  lumivo.post("/payment/transaction", lumivoPaymentTransactionView);

  auto lumivo_ajax = router.group("/lumivo/ajax");
  lumivo_ajax.post("/search", lumivoAjaxSearch);

  auto dalbo_internet = router.group("/dalbo_internet");
  dalbo_internet.get("", dalboInternetHomeView);
  dalbo_internet.get("/payment", dalboInternetPaymentView);
  dalbo_internet.post("/payment_transaction", dalboInternetPaymentTransactionView);
  dalbo_internet.get("/unit", dalboInternetUnitView);
  dalbo_internet.post("/unit_transaction", dalboInternetUnitTransactionView);

  auto kv90 = router.group("/kv90");
  kv90.get("", kv90HomeView);
  kv90.get("/unit", kv90UnitView);
  kv90.post("/unit_transaction", kv90UnitTransactionView);
  kv90.post("/new_number", kv90NewNumberView);
  kv90.post("/new_number/package_select", kv90NewNumberPackageSelectView);
  kv90.post("/new_number/card_select", kv90NewNumberCardSelectView);
  kv90.post("/new_number/contract/personal", kv90NewNumberPersonalInfoView);
  kv90.post("/new_number/contract/other", kv90NewNumberOtherInfoView);
  kv90.post("/new_number/transaction", kv90NewNumberTransactionView);

  auto kv90_ajax = router.group("/kv90/ajax");
  kv90_ajax.post("/pass-kv90createnumber", ajaxPassKV90CreateNumberView);
  kv90_ajax.post("/coupon", kv90AjaxCouponCodeView);
  kv90_ajax.post("/kv90createnumber", ajaxKV90CreateNewNumberView);

  auto tvxa = router.group("/tvxa");
  tvxa.get("", tvxaHomeView);
  tvxa.get("/charge", tvxaChargeView);
  tvxa.post("/charge/transaction", tvxaChargeTransactionView);
  tvxa.get("/upsell", tvxaUpsellView);
  tvxa.post("/upsell/chose", tvxaUpsellChoseView);
  tvxa.post("/upsell/transaction", tvxaUpsellTransactionView);
  tvxa.get("/leasing", tvxaLeasingView);
  tvxa.post("/leasing/chose", tvxaLeasingChoseView);
  tvxa.post("/leasing/transaction", tvxaLeasingTransactionView);

  auto tvxa_ajax = router.group("/tvxa/ajax");
  tvxa_ajax.post("/pass-upsell", ajaxPassTivexaUpsellView);
  tvxa_ajax.post("/pass-leasing", ajaxPassTivexaLeasingView);
  tvxa_ajax.post("/pass-charge", ajaxPassTivexaChargeView);
  tvxa_ajax.post("/check", ajaxtivexaCheckView);
  tvxa_ajax.post("/mainpackage", ajaxtivexaMainPackagesView);
  tvxa_ajax.post("/upsell", ajaxTivexaUpsellView);
  tvxa_ajax.post("/charge", ajaxTivexaChargeView);
  tvxa_ajax.post("/leasing", ajaxTivexaLeasingView);
}

// However many requests a slow device service holds, every other route keeps its workers, and a
// running payment's polls are answered.
void ConfigureRouteLimits(http::Router& router) {
  for (const char* path : kDeviceRoutes) router.configure("POST", path, {http::Lane::held, {}});
  for (const char* path : kQuickDeviceRoutes)
    router.configure("POST", path, {http::Lane::quick, {}});
  for (const char* path : kLookupRoutes) router.configure("POST", path, {http::Lane::io, {}});
  router.configure("POST", "/ajax/print-reciept",
                   {http::Lane::held, kReceiptBodyLimit, kReceiptsAtOnce});
  for (const char* path : kSignedFormRoutes)
    router.configure("POST", path, {http::Lane::worker, kSignatureBodyLimit});
  for (const char* path : kSignedCreationRoutes)
    router.configure("POST", path, {http::Lane::held, kSignatureBodyLimit});
  router.configure("POST", "/zerova/ajax/check-msisdn-user",
                   {http::Lane::worker, kFingerprintBodyLimit, kOwnerChecksAtOnce});
  router.configure("POST", "/zerova/ajax/tour_create_newnumber",
                   {http::Lane::held, kPassportPhotoBodyLimit});
  router.configure("POST", "/zerova/ajax/upd_xyp_confirm",
                   {http::Lane::worker, kPassportPhotoBodyLimit});
}

}  // namespace zk
