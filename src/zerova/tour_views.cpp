#include "zerova/tour_views.hpp"

#include <string>

#include "core/globals.hpp"
#include "core/record.hpp"
#include "log/log.hpp"

namespace zk {
namespace {

// The start page's form; the page reads it back as tour_type.
struct TourSimType {
  std::string TourType;
};
ZK_RECORD(TourSimType, ZK_FIELD(TourType, "tour_type"));

}  // namespace

void toursimHomeView(http::Context& c) {
  TourSimType form;
  if (auto error = c.bind_form(form)) {
    StdLog("error : %s", error->c_str());
    return c.text(*error, 500);
  }
  c.render(
      "tour_sim/home.html",
      {{"glTour", Startup()->Tour}, {"tour_type", form.TourType}, {"CurLocale", CurLocale.get()}});
}

}  // namespace zk
