#include "app/locale_views.hpp"

#include "core/globals.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

struct LocaleJSON {
  std::string Locale;
};
ZK_RECORD(LocaleJSON, ZK_FIELD(Locale, "locale"));

}  // namespace

void ajaxGetLocaleView(http::Context& c) {
  c.json(LocaleJSON{CurLocale.get()});
}

// The language is the kiosk's, not the browser's: the last choice holds for every page. The code
// is taken as sent, and a body that does not decode stores whatever was decoded (nothing).
void ajaxSetLocaleView(http::Context& c) {
  StdLog("***ajaxSetLocaleView");
  LocaleJSON req;
  if (c.decode_json(req)) StdLog("***ReadJSON error");
  CurLocale.set(req.Locale);
  c.json(req);
}

}  // namespace zk
