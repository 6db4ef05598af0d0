// The kiosk's start page, the promotion media it plays, and which menu items the monitoring
// back-end has enabled.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/promo_records.hpp"
#include "core/record.hpp"
#include "http/context.hpp"

namespace zk {

struct MenusKeysJSON {
  std::vector<std::string> MenuKeys;  // field names of MenuJSON
};
ZK_RECORD(MenusKeysJSON, ZK_FIELD(MenuKeys, "menu_keys"));

struct MenuStatusJSON {
  std::string MenuKey;
  bool Status = false;
};
ZK_RECORD(MenuStatusJSON, ZK_FIELD(MenuKey, "menu_key"), ZK_FIELD(Status, "status"));

struct MenuStatusDataJSON {
  std::optional<std::vector<MenuStatusJSON>> MenuData;  // null when no key was asked about
};
ZK_RECORD(MenuStatusDataJSON, ZK_FIELD(MenuData, "menu_data"));

// The promotion list, read afresh from the settings; its text is kept in glPromopath for the
// promotion-media endpoint. A missing or malformed value gives no promotions.
std::vector<PromoJSON> ReadPromos();

void kioskHomeView(http::Context& c);
void ajaxPromoVideoView(http::Context& c);
void ajaxCheckMenuDisabled(http::Context& c);

}  // namespace zk
