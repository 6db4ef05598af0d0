#include "kiosk/error_views.hpp"

#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "core/globals.hpp"

namespace zk {

namespace {

// The message and the code of a JSON failure answer, as the pages show them: the error form's, an
// operator answer's, or a device answer's.
std::pair<std::string, std::string> CodedMessage(std::string_view body) {
  const Json answer = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  const auto text = [](const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
  };
  if (!answer.is_object()) return {};
  if (answer.contains("response_code"))
    return {text(answer, "response_msg"), text(answer, "response_code")};
  if (answer.contains("code")) return {text(answer, "msg"), text(answer, "code")};
  const auto inner = answer.find("response");
  if (inner == answer.end() || !inner->is_object()) return {};
  return {text(*inner, "response_msg"), text(*inner, "response_code")};
}

}  // namespace

bool IsPageNavigation(const http::Context& c) {
  std::string accept = c.header("Accept");
  for (char& ch : accept) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return accept.find("text/html") != std::string::npos;
}

void kioskErrorPageView(http::Context& c) {
  if (!IsPageNavigation(c)) return;
  const int status = c.response().status;
  // The tourist kiosk speaks the language chosen on its screen; the operator screens are Mongolian.
  const auto startup = Startup();
  const bool tourist = startup->Mode == KioskMode::TourSim;
  Json data = {
      {"status", status},
      {"layout", tourist ? "pre_master.html" : "master.html"},
      {"locale", tourist ? CurLocale.get() : "mn-MN"},
      {"glTour", startup->Tour},
      {"CurLocale", CurLocale.get()},
  };
  if (status != 404 && status != 500) {
    const auto [message, code] = CodedMessage(c.response().payload());
    data["message"] = message;
    data["code"] = code;
  }
  c.render("error.html", data, status);
}

}  // namespace zk
