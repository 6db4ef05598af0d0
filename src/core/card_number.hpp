// Card numbers and card holders leave the kiosk's own records only as the terminal's contract
// needs them: logs, pages and receipts get the number masked and no holder name.
#pragma once

#include <string>
#include <string_view>

#include "core/sale_records.hpp"

namespace zk {

// The PAN as it may be shown or stored: digits beyond the first 6 and the last 4 card-number
// positions become '*'. Spaces and dashes are kept and do not count as positions; an already
// masked PAN is returned unchanged.
std::string MaskPan(std::string_view reported);

// The sale as a page or a receipt may show it: the PAN masked, no holder name.
HlvResponseJSON MaskCard(HlvResponseJSON sale);
HlvSaleResponseJSON MaskCard(HlvSaleResponseJSON sale);
// A QR sale's answer as a page may get it: its "pan" masked, no "card_holder_name"; every other
// member as the device service wrote it.
PassSaleResponseJSON MaskCard(PassSaleResponseJSON reply);

// A peer's text as it may be logged or stored: in JSON, every "pan" (a text or a number) masked
// and every "card_holder_name" member dropped, at any depth (the text is unchanged when there is
// none); in any other text, every run of 13 to 19 digits (single blanks or dashes between them
// included) masked and the value after every "card_holder_name" dropped.
std::string MaskCardData(std::string_view body);

}  // namespace zk
