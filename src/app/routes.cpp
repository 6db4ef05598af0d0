#include "app/routes.hpp"

#include "app/locale_views.hpp"
#include "core/globals.hpp"
#include "kiosk/card_views.hpp"
#include "kiosk/home_views.hpp"
#include "kiosk/qr_views.hpp"
#include "kiosk/receipt_views.hpp"
#include "kiosk/sim_views.hpp"
#include "zerova/bill_payment_views.hpp"
#include "zerova/home_views.hpp"
#include "zerova/identity_views.hpp"
#include "zerova/topup_views.hpp"
#include "zerova/tour_views.hpp"

namespace zk {
namespace {

// The receipt drawing travels as the hex of a PNG: a receipt-wide image many receipts long fits.
constexpr std::size_t kReceiptBodyLimit = 4 * 1024 * 1024;

// They wait on the device service, up to its 90 s time-out: the card, PIN, SIM, printer and QR
// endpoints, and the charges, which sell on the card reader or confirm the sale to the device.
constexpr const char* kDeviceRoutes[] = {
    "/ajax/insert-card",        "/ajax/insert-card-buffer",
    "/ajax/insert-pincode",     "/ajax/cancel-operation",
    "/ajax/password-buffer",    "/ajax/get-sim-no",
    "/ajax/get-sim-card",       "/ajax/sim-card-to-bin",
    "/ajax/print-reciept",      "/ajax/pass_mpmsale",
    "/ajax/pass_inquiry",       "/zerova/ajax/payment-send-payment",
    "/zerova/ajax/charge",      "/zerova/ajax/pass-send-payment",
    "/zerova/ajax/pass-charge", "/zerova/ajax/pass-dealer-charge",
    "/zerova/ajax/tour_charge", "/zerova/ajax/dealer-charge",
};

}  // namespace

// The kiosk mode is read once at start, so the start page is fixed for the life of the process.
void RegisterHomeRoutes(http::Router& router) {
  router.get("/", glTour.get() == "toursim" ? toursimHomeView : kioskHomeView);
}

// The kiosk's features; each registers its own pages and endpoints.
void RegisterRouteGroups(http::Router& router) {
  // The kiosk's devices and screens.
  RegisterStartPageRoutes(router);
  RegisterCardRoutes(router);
  RegisterSimRoutes(router);
  RegisterReceiptRoutes(router);
  RegisterLocaleRoutes(router);
  RegisterQrRoutes(router);
  // The operator's services.
  RegisterZerovaHomeRoutes(router);
  RegisterBillPaymentRoutes(router);
  RegisterTopupRoutes(router);
  RegisterIdentityRoutes(router);
  RegisterTourSimRoutes(router);
}

// However many requests a slow device service holds, every other route keeps its workers.
void ConfigureRouteLimits(http::Router& router) {
  for (const char* path : kDeviceRoutes) router.configure("POST", path, {http::Lane::held, {}});
  router.configure("POST", "/ajax/print-reciept", {http::Lane::held, kReceiptBodyLimit});
}

}  // namespace zk
