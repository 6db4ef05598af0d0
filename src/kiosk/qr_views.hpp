// QR payment through the device service: create the payment (the page shows its QR code), then
// wait for the customer's payment app to pay it.
#pragma once

#include <string>

#include "core/record.hpp"
#include "http/context.hpp"

namespace zk {

struct passInquiryREQ {
  std::string DbRefNo;  // generated when empty
  std::string QrData;
  std::string PaymentRequestId;
};
ZK_RECORD(passInquiryREQ, ZK_OMITEMPTY(DbRefNo, "db_ref_no"), ZK_OMITEMPTY(QrData, "qr_data"),
          ZK_OMITEMPTY(PaymentRequestId, "payment_request_id"));

void ajaxPassMpmQRView(http::Context& c);
void ajaxPassMpmInquiryView(http::Context& c);

}  // namespace zk
