/*
 * Binds paths and HTTP methods to the view functions of the kiosk, locale and operator pages. The
 * start page goes on the router itself, the others into two groups whose prefix comes before each
 * path, so "/home" in the second group is served as "/zerova/home".
 */
#include "web/routes.hpp"

#include "kiosk/card_views.hpp"
#include "kiosk/home_views.hpp"
#include "kiosk/qr_views.hpp"
#include "kiosk/receipt_views.hpp"
#include "kiosk/sim_views.hpp"
#include "web/locale_views.hpp"
#include "zerova/home_views.hpp"

namespace zk {

// The tourist home ("toursim" mode) is not built yet; every mode starts at the kiosk home.
void RegisterHomeRoutes(http::Router& router) {
  router.get("/", kioskHomeView);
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
  // The spelling is part of the address, so a change here has to be made in its callers too.
  ajax.post("/print-reciept", ajaxPrintRecieptView);
  ajax.post("/check-vatname", ajaxCheckVatNameView);
  ajax.post("/get-locale", ajaxGetLocaleView);
  ajax.post("/set-locale", ajaxSetLocaleView);
  ajax.post("/pass_mpmsale", ajaxPassMpmQRView);
  ajax.post("/pass_inquiry", ajaxPassMpmInquiryView);
  // The one GET in this group: its argument is the integer in the path, not a posted body.
  ajax.get("/get_promo_video/{pk:int}", ajaxPromoVideoView);

  auto zerova = router.group("/zerova");
  zerova.get("/home", zerovaHomeView);
  zerova.get("/zer_home", zerovaMainHomeView);
  zerova.get("/pre_home", zerovaPreHomeView);
  zerova.get("/additional", zerovaAdditionalServicesView);
}

}  // namespace zk
