#include "kiosk/home_views.hpp"

#include "core/globals.hpp"
#include "kiosk/endpoint.hpp"
#include "peers/exchange.hpp"
#include "settings/registry.hpp"

namespace zk {
namespace {

constexpr const char* kSettings = "kioskSettings";

// Nothing is kept from a list that does not decode; the decoder's text is returned.
std::optional<std::string> decodePromos(const std::string& text, std::vector<PromoJSON>& promos) {
  try {
    decode(text, promos);
    return std::nullopt;
  } catch (const DecodeError& e) {
    promos.clear();
    return e.what();
  }
}

// Stored paths are opened with every backslash doubled, the form the promotion set-up has always
// been served in.
std::string doubledBackslashes(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    out.push_back(ch);
    if (ch == '\\') out.push_back('\\');
  }
  return out;
}

bool menuFlag(const MenuJSON& flags, const std::string& key) {
  bool status = false;
  for_each_field<MenuJSON>([&](const auto& field) {
    if (key == field.name) status = flags.*(field.ptr);
  });
  return status;
}

}  // namespace

std::vector<PromoJSON> ReadPromos() {
  const std::string text = ReadRegistry(kSettings, "SS_PROMO_PATH");
  glPromopath.set(text);
  std::vector<PromoJSON> promos;
  decodePromos(text, promos);
  return promos;
}

// Promotions play only on the standard kiosk; every other mode starts at the operator menu.
void kioskHomeView(http::Context& c) {
  glFwdKioskSim.set(ReadRegistry(kSettings, "kioskSim"));
  const std::vector<PromoJSON> promos = ReadPromos();
  const auto startup = Startup();
  Json data = {{"current_version", std::string(glVersion)}};
  if (!promos.empty() && startup->Mode == KioskMode::Kiosk) {
    data["promos"] = encode(promos);
    data["glTour"] = startup->Tour;
    return c.render("home.html", data);
  }
  data["glTour"] = startup->Tour;
  c.render("zerova/home.html", data);
}

// Serves from the list of the last start-page render, so the media always match the page that
// asks for them. The last promotion with the number wins; none is not found.
void ajaxPromoVideoView(http::Context& c) {
  const std::string pk = std::to_string(c.int_param("pk"));
  std::vector<PromoJSON> promos;
  if (auto error = decodePromos(glPromopath.get(), promos))
    peers::print_line("Json error : " + *error);
  std::string file;
  for (const PromoJSON& promo : promos)
    if (promo.Pk == pk) file = doubledBackslashes(promo.File);
  c.file(file);
}

// Keys are MenuJSON's field names, compared exactly; a key that names no flag reads as disabled.
void ajaxCheckMenuDisabled(http::Context& c) {
  MenusKeysJSON req;
  if (auto error = c.decode_json(req)) return AnswerBodyError(c, *error);

  const MenuJSON flags = glMenuData.get();
  MenuStatusDataJSON answer;
  if (!req.MenuKeys.empty()) {
    answer.MenuData.emplace();
    for (const std::string& key : req.MenuKeys)
      answer.MenuData->push_back({key, menuFlag(flags, key)});
  }
  c.json(answer);
}

}  // namespace zk
