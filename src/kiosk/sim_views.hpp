// The SIM dispenser: read the serial number of the card at the dispensing position, hand the card
// out, or reject it into the bin (which lowers the kiosk's SIM stock count).
#pragma once

#include <string>

#include "core/record.hpp"
#include "http/context.hpp"

namespace zk {

struct GetSimNoJSON {
  std::string DbRefNo;  // not used: a fresh reference is sent
  std::string ZerPhone;
};
ZK_RECORD(GetSimNoJSON, ZK_OMITEMPTY(DbRefNo, "db_ref_no"), ZK_FIELD(ZerPhone, "zer_phone"));

struct GetSimCardJSON {
  std::string DbRefNo;  // the paid transaction's, sent as it is
  std::string ZerPhone;
};
ZK_RECORD(GetSimCardJSON, ZK_OMITEMPTY(DbRefNo, "db_ref_no"), ZK_FIELD(ZerPhone, "zer_phone"));

struct SimCardToBinJSON {
  std::string DbRefNo;  // not used: a fresh reference is sent
};
ZK_RECORD(SimCardToBinJSON, ZK_OMITEMPTY(DbRefNo, "db_ref_no"));

void ajaxGetSimNoView(http::Context& c);
void ajaxGetSimCardView(http::Context& c);
void ajaxSimCardToBinView(http::Context& c);

}  // namespace zk
