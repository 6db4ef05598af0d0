// The card and PIN steps before a card payment: read the card, poll for its removal, take the PIN
// while the page polls the typed characters, and cancel. Each call is one device command; the
// charge itself follows from the service's own endpoint with the same reference.
#pragma once

#include <string>

#include "core/record.hpp"
#include "http/context.hpp"

namespace zk {

// insert-card request; also the QR sale's (qr/payment_request_id are not used by either).
struct InsertCardJSON {
  std::string DbRefNo;  // generated when empty
  std::string ZerPhone;
  std::string ZerAmount;
  std::string PrgName;  // the device service's payment profile: "" or "Lumivo"
  std::string QrData;
  std::string PaymentRequestId;
};
ZK_RECORD(InsertCardJSON, ZK_OMITEMPTY(DbRefNo, "db_ref_no"), ZK_FIELD(ZerPhone, "zer_phone"),
          ZK_FIELD(ZerAmount, "zer_amount"), ZK_OMITEMPTY(PrgName, "prg_name"),
          ZK_OMITEMPTY(QrData, "qr_data"), ZK_OMITEMPTY(PaymentRequestId, "payment_request_id"));

struct InsertPinJSON {
  std::string DbRefNo;
  std::string ZerPhone;
  std::string ZerAmount;
  std::string PrgName;
};
ZK_RECORD(InsertPinJSON, ZK_OMITEMPTY(DbRefNo, "db_ref_no"), ZK_FIELD(ZerPhone, "zer_phone"),
          ZK_FIELD(ZerAmount, "zer_amount"), ZK_OMITEMPTY(PrgName, "prg_name"));

struct CancelRequestJSON {
  std::string DbRefNo;
};
ZK_RECORD(CancelRequestJSON, ZK_FIELD(DbRefNo, "db_ref_no"));

void ajaxInsertCardView(http::Context& c);
void ajaxInsertCardBufferView(http::Context& c);
void ajaxInsertPincodeView(http::Context& c);
void ajaxCancelOperationView(http::Context& c);
void ajaxPasswordBufferView(http::Context& c);

}  // namespace zk
