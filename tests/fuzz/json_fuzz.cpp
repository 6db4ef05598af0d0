// Feeds arbitrary text to the record decoder, the way a page's body or a peer's answer reaches it.
// A record or a DecodeError are the only acceptable outcomes. Whatever decodes must encode as
// valid JSON that decodes to the same record, and a parsed value must survive being written out
// and read again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/service_records.hpp"

namespace {

// Every kind of member the record helper supports, and a real peer reply nested inside.
struct Wide {
  std::string Text;
  bool Flag = false;
  std::int8_t Small = 0;
  std::uint16_t Port = 0;
  std::int32_t Count = 0;
  std::uint64_t Big = 0;
  double Ratio = 0;
  std::vector<std::int64_t> Numbers;
  std::map<std::string, std::string> Extra;
  std::optional<std::int32_t> Maybe;
  std::vector<zk::ServiceResponseJSON> Replies;
  zk::Json Any;
};
ZK_RECORD(Wide, ZK_FIELD(Text, "text"), ZK_OMITEMPTY(Flag, "flag"), ZK_OMITEMPTY(Small, "small"),
          ZK_OMITEMPTY(Port, "port"), ZK_OMITEMPTY(Count, "count"), ZK_OMITEMPTY(Big, "big"),
          ZK_OMITEMPTY(Ratio, "ratio"), ZK_OMITEMPTY(Numbers, "numbers"),
          ZK_OMITEMPTY(Extra, "extra"), ZK_OMITEMPTY(Maybe, "maybe"),
          ZK_OMITEMPTY(Replies, "replies"), ZK_OMITEMPTY(Any, "any"));

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class T>
void RoundTrip(std::string_view text) {
  T first;
  try {
    zk::decode(text, first);
  } catch (const zk::DecodeError&) {
    return;
  }
  const zk::Json encoded = zk::encode(first);
  T second;
  zk::decode(encoded.dump(), second);  // throws (and so fails) when our own output is refused
  Check(zk::encode(second) == encoded);
}

void Reparse(std::string_view text) {
  zk::Json value;
  try {
    value = zk::parse_json(text);
  } catch (const zk::DecodeError&) {
    return;
  }
  Check(zk::parse_first_value(text) == value);
  Check(zk::parse_json(value.dump()) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RoundTrip<Wide>(text);
  RoundTrip<zk::ServiceResponseJSON>(text);
  Reparse(text);
  return 0;
}
