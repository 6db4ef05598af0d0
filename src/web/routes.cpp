#include "web/routes.hpp"

#include "web/locale_views.hpp"

namespace zk {

void RegisterHomeRoutes(http::Router&) {}

void RegisterRouteGroups(http::Router& router) {
  auto ajax = router.group("/ajax");
  ajax.post("/get-locale", ajaxGetLocaleView);
  ajax.post("/set-locale", ajaxSetLocaleView);
}

}  // namespace zk
