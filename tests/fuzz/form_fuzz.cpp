// Feeds arbitrary text to the form binder, the way a posted page form reaches it. Binding fills
// the record or names what did not fit; nothing else may happen. The parsed names and values,
// escaped and joined again, parse back to the same list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/form.hpp"

namespace {

// The member kinds page forms use, and one the binder has to refuse.
struct PageForm {
  std::string Phone;
  std::string Amount;
  bool Confirmed = false;
  std::int32_t EntrNo = 0;
  std::int64_t Total = 0;
  std::uint8_t Slot = 0;
  double Rate = 0;
  std::vector<std::string> Tags;
};
ZK_RECORD(PageForm, ZK_FIELD(Phone, "phone"), ZK_FIELD(Amount, "amount"),
          ZK_FIELD(Confirmed, "confirmed"), ZK_FIELD(EntrNo, "entr_no"), ZK_FIELD(Total, "total"),
          ZK_FIELD(Slot, "slot"), ZK_FIELD(Rate, "rate"), ZK_FIELD(Tags, "tags"));

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zk::http::FormValues values = zk::http::parse_urlencoded(text);

  PageForm form;
  if (const auto error = zk::http::bind_form(values, form)) Check(error->starts_with("form: "));

  std::string joined;
  for (const auto& [name, value] : values) {
    if (!joined.empty()) joined += '&';
    joined += zk::http::percent_encode(name) + "=" + zk::http::percent_encode(value);
  }
  Check(zk::http::parse_urlencoded(joined) == values);
  Check(zk::http::percent_decode(zk::http::percent_encode(text), false) == text);
  return 0;
}
