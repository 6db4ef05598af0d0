// A promotion of the home screens. The list is a JSON array kept as text in the kioskSettings
// value SS_PROMO_PATH.
#pragma once

#include <string>

#include "core/record.hpp"

namespace zk {

struct PromoJSON {
  std::string Pk;         // decimal digits; the promotion-media route takes it as {pk:int}
  std::string File;       // full path of the media file on the kiosk
  std::string Length;     // seconds on screen
  std::string MediaType;  // "video" or "image"
  std::string Link;       // under a video
  std::string Text;       // the link's text
};
ZK_RECORD(PromoJSON, ZK_FIELD(Pk, "pk"), ZK_FIELD(File, "file"), ZK_FIELD(Length, "length"),
          ZK_FIELD(MediaType, "media_type"), ZK_FIELD(Link, "link"), ZK_FIELD(Text, "text"));

}  // namespace zk
