#include "sale/qr_payments.hpp"

#include <optional>

#include "core/amount.hpp"
#include "core/card_number.hpp"
#include "core/record.hpp"
#include "sale/payment_order.hpp"

namespace zk {
namespace {

constexpr const char* kApproved = "000";
constexpr const char* kCreationEndpoint = "/ajax/pass_mpmsale";

// A text member of the device's "response"; empty when absent or not a text.
std::string Member(const PassSaleResponseJSON& reply, const char* name) {
  const auto found = reply.Response.find(name);
  return found != reply.Response.end() && found->second.is_string()
             ? found->second.get<std::string>()
             : std::string();
}

// What the journal keeps of a device answer.
SaleRecord Reported(const PassSaleResponseJSON& reply) {
  SaleRecord reported;
  reported.reference = Member(reply, "db_ref_no");
  reported.saleCode = Member(reply, "response_code");
  reported.saleMessage = Member(reply, "response_msg");
  reported.rrn = Member(reply, "rrn");
  reported.traceNo = Member(reply, "trace_no");
  reported.maskedPan = Member(reply, "pan");
  reported.paymentRequest = Member(reply, "payment_request_id");
  return reported;
}

// The device's yes: the QR sale created, or paid.
bool IsApproved(const PassSaleResponseJSON& reply) {
  return reply.Status && Member(reply, "response_code") == kApproved;
}

// The sale as a charge must present it: the record the page passes on, in its one encoding, with
// the card data masked as the page received it.
std::string Proof(const HlvSaleResponseJSON& sale) {
  return encode(MaskCard(sale)).dump();
}

// The proof of a paid inquiry answer; empty when the answer does not read as a sale, so that no
// charge can claim it.
std::string ProofOf(const PassSaleResponseJSON& reply) {
  HlvSaleResponseJSON sale;
  try {
    decode_json(encode(reply), sale);
  } catch (const DecodeError&) {
    return {};
  }
  return Proof(sale);
}

}  // namespace

std::int64_t QrSaleRequested(const QrSaleRequest& request) {
  SaleRecord intent;
  intent.reference = request.reference;
  intent.service = request.program;
  intent.endpoint = kCreationEndpoint;
  intent.amount = ParseAmount(request.amount);
  intent.paymentMeans = PaymentMeans::QR;
  intent.number = request.number;
  return JournalQrSaleRequested(intent);
}

void QrSaleCreated(std::int64_t entry, const MaybeError& error, const PassSaleResponseJSON& reply) {
  if (error) return JournalSaleOutcome(entry, JournalState::SaleDeclined, FailedExchange(*error));
  JournalSaleOutcome(entry,
                     IsApproved(reply) ? JournalState::QrCreated : JournalState::SaleDeclined,
                     Reported(reply));
}

void QrSaleInquired(const QrInquiry& inquiry, const MaybeError& error,
                    const PassSaleResponseJSON& reply) {
  SaleRecord reported = error ? FailedExchange(*error) : Reported(reply);
  reported.reference = inquiry.reference;
  // The device answers about the payment request it was asked about.
  if (reported.paymentRequest.empty()) reported.paymentRequest = inquiry.paymentRequest;
  if (error) return JournalQrInquiry(JournalState::SaleUnknown, reported, "");
  if (!IsApproved(reply)) return JournalQrInquiry(JournalState::SaleDeclined, reported, "");
  JournalQrInquiry(JournalState::QrPaid, reported, ProofOf(reply));
}

std::int64_t ClaimQrSale(const SaleRecord& charge, const HlvSaleResponseJSON& paid) {
  return JournalQrSaleClaimed(charge, Proof(paid));
}

}  // namespace zk
