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

}  // namespace zk
