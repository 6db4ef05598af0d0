// The device service's commands: the names that differ between the standard kiosk's device
// service and every other mode's, and one parameter record per command. A command without
// parameters sends null.
#pragma once

#include <optional>
#include <string>

#include "core/record.hpp"
#include "core/startup.hpp"

namespace zk {

struct DeviceCommandNames {
  const char* cancel;     // ends the card operation of the reader
  const char* pinBuffer;  // the PIN digits typed so far
  const char* sale;       // charges the card
};

const DeviceCommandNames& DeviceCommandsFor(KioskMode mode);
// The names of the kiosk's own mode.
const DeviceCommandNames& DeviceCommands();

// "insertCard", "insertPin" and the QR sale "passMpmSaleQr".
struct CardOperationParams {
  std::string DbRefNo;
  std::string Amount;
  std::string PrgName;
};
ZK_RECORD(CardOperationParams, ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(Amount, "amount"),
          ZK_FIELD(PrgName, "prg_name"));

// The cancel command; the one sent before a card is asked for also names the payment profile.
struct CancelParams {
  std::string DbRefNo;
  std::optional<std::string> PrgName;
};
ZK_RECORD(CancelParams, ZK_FIELD(DbRefNo, "db_ref_no"), ZK_OMITEMPTY(PrgName, "prg_name"));

// The card sale.
struct CardSaleCommandParams {
  std::string Amount;
  std::string DbRefNo;
  std::string VatpsBillType;           // "1" for a VAT receipt of the sale; empty sends none
  std::optional<std::string> PrgName;  // the device's payment profile
};
ZK_RECORD(CardSaleCommandParams, ZK_FIELD(Amount, "amount"), ZK_FIELD(DbRefNo, "db_ref_no"),
          ZK_OMITEMPTY(VatpsBillType, "vatps_bill_type"), ZK_OMITEMPTY(PrgName, "prg_name"));

// "confirmSaleCompleted": the operator completed the sale.
struct SaleConfirmParams {
  std::string DbRefNo;
  std::string TraceNo;
  std::string Ddtd;  // the VAT receipt's bill
  std::string IsVatps = "false";
  std::string PrgName;  // empty sends none
};
ZK_RECORD(SaleConfirmParams, ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(TraceNo, "trace_no"),
          ZK_FIELD(Ddtd, "ddtd"), ZK_FIELD(IsVatps, "is_vatps"), ZK_OMITEMPTY(PrgName, "prg_name"));

// "passInquiry": has the customer's app paid the QR sale?
struct QrInquiryParams {
  std::string DbRefNo;
  std::string PaymentRequestId;
  std::string QrData;
};
ZK_RECORD(QrInquiryParams, ZK_FIELD(DbRefNo, "db_ref_no"),
          ZK_FIELD(PaymentRequestId, "payment_request_id"), ZK_FIELD(QrData, "qr_data"));

// "dispenserGetSimNo": draws a SIM into the dispenser's reader.
struct SimNumberParams {
  std::string DbRefNo;
  std::string ZerPhone;
};
ZK_RECORD(SimNumberParams, ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(ZerPhone, "zer_phone"));

// "dispenserGetSimCard" and "dispenserCardToBin": hand the drawn SIM out, or reject it.
struct DispenserParams {
  std::string DbRefNo;
};
ZK_RECORD(DispenserParams, ZK_FIELD(DbRefNo, "db_ref_no"));

}  // namespace zk
