// The QR payments the kiosk relays to the device service, kept in the sale journal so they outlive
// a restart. A QR sale is journalled when the kiosk asks for it, its creation and its inquiry are
// recorded as the device service answered them, and a QR charge is accepted only when it presents
// an inquiry answer that the kiosk itself received as paid, for its reference and amount, once.
// A payment the inquiry could not tell about stays unsettled for reconciliation.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_error.hpp"
#include "core/sale_records.hpp"
#include "sale/sale_journal.hpp"

namespace zk {

// What the kiosk asks the device service to create.
struct QrSaleRequest {
  std::string reference;
  std::string amount;   // as the page sent it
  std::string program;  // the payment profile; the journal's service until a charge claims it
  std::string number;   // the customer's number
};

// What the kiosk asks the device service about a QR sale.
struct QrInquiry {
  std::string reference;
  std::string paymentRequest;
};

// Journals a QR sale about to be created. Returns its journal entry, or kNoJournalEntry when it
// must not be created: its reference was paid before, or the journal cannot be written (a payment
// the journal cannot hold could never be charged).
std::int64_t QrSaleRequested(const QrSaleRequest& request);
// Records the device service's answer to the creation: created (under the reference it answered),
// or declined, since the page shows no QR code after a failure.
void QrSaleCreated(std::int64_t entry, const MaybeError& error, const PassSaleResponseJSON& reply);
// Records the inquiry's answer for the QR sale of the inquiry's reference: paid, refused, or
// unknown when no answer could be read.
void QrSaleInquired(const QrInquiry& inquiry, const MaybeError& error,
                    const PassSaleResponseJSON& reply);
// Claims the paid QR sale that `paid` presents for one charge (reference, amount, service,
// endpoint of `charge`). Returns its entry, or kNoJournalEntry when no such sale awaits a charge.
std::int64_t ClaimQrSale(const SaleRecord& charge, const HlvSaleResponseJSON& paid);

}  // namespace zk
