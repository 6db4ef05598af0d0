// The sale journal: a local, durable record of every paid sale from the moment the device service
// is asked for the money until it has been told the operator's outcome. A kiosk that charges a
// card and then loses the device's or the operator's answer (crash, power cut, time-out) keeps the
// fact, so the sale can be reconciled with the bank.
//
// One SQLite file (WAL, full sync, mode 0600). Each step is one committed transaction, so a crash
// at any point leaves an entry in the state of the last completed step:
//   card: sale_requested -> sale_recorded | sale_declined | sale_unknown
//   QR:   sale_requested -> qr_created | sale_declined | sale_unknown;
//         qr_created | sale_unknown -> qr_paid | sale_declined | sale_unknown (the inquiry);
//         qr_paid -> sale_recorded (claimed once by a QR charge)
//   both: sale_recorded -> operator_answered -> confirmed | not_confirmed
//         | settled (the operator's "000" for a payment that is never confirmed);
//         confirmed | not_confirmed | settled -> not_dispensed (the SIM sold did not come out)
// Only confirmed, settled and sale_declined are settled.
// The writers never throw: a journal that cannot be written is logged. A card sale whose intent
// cannot be journalled is not taken, nor is a QR charge, whose proof of payment is the journal;
// once the money is taken, the sale goes on whatever the journal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/sqlite.hpp"

namespace zk {

// Next to the settings store.
inline constexpr const char* kDefaultJournalFile = "/var/lib/zerkiosk/journal.db";

// The journal file: the one set with SetJournalFile, else $ZERKIOSK_JOURNAL, else the default.
std::string JournalFile();
// Chooses the journal file for this process (settings tool, tests); empty restores the default.
void SetJournalFile(std::string file);

enum class PaymentMeans { Card, QR };
// "card", "qr": the names stored and listed.
std::string_view PaymentMeansName(PaymentMeans means);

// The sale as the device service reported it. Nothing else of the card is kept: no holder name,
// no track data, no cryptogram.
struct SaleRecord {
  std::string reference;  // db_ref_no
  std::string service;    // what was sold, e.g. "Zerova нэгж"
  std::string endpoint;   // the charge endpoint that took the payment
  std::int64_t amount = 0;
  std::string saleCode;     // the device's response_code
  std::string saleMessage;  // stored through MaskCardData, as is a confirmation's error
  std::string rrn;
  std::string traceNo;
  std::string maskedPan;  // stored through MaskPan
  PaymentMeans paymentMeans = PaymentMeans::Card;
  std::string number;          // the customer's number the sale is for
  std::string paymentRequest{};  // QR: the payment request the device answered about
};

enum class JournalState {
  SaleRequested,
  QrCreated,
  SaleDeclined,
  SaleUnknown,
  QrPaid,
  SaleRecorded,
  OperatorAnswered,
  Confirmed,
  NotConfirmed,
  Settled,
  NotDispensed
};
// "sale_requested", "qr_created", "sale_declined", "sale_unknown", "qr_paid", "sale_recorded",
// "operator_answered", "confirmed", "not_confirmed", "settled", "not_dispensed".
std::string_view JournalStateName(JournalState state);

struct JournalEntry {
  std::int64_t id = 0;
  JournalState state = JournalState::SaleRecorded;
  SaleRecord sale;
  // Local time, ISO-8601 with the UTC offset; empty until the step has happened.
  std::string recordedAt;
  std::string answeredAt;
  std::string confirmationAt;
  std::string operatorCode;    // "000", the operator's refusal code, or the client's error code
  std::string operatorDetail;  // the VAT bill id on success, else the error text
  std::string confirmationError;
  std::string dispenseError;  // why the SIM sold did not come out
};

// What the recording steps return when the sale could not be journalled; the later steps ignore it.
inline constexpr std::int64_t kNoJournalEntry = 0;

// Records a payment about to be asked of the device service (reference, service, endpoint,
// amount, means; the device's members still empty). Returns the entry's id, or kNoJournalEntry
// when the journal cannot be written.
std::int64_t JournalSaleRequested(const SaleRecord& intent);

// What became of a card sale's intent.
struct CardIntent {
  enum Outcome {
    Recorded,        // entry is the new sale's
    ReferenceTaken,  // entry is a sale of the same reference in flight, taken or of unknown outcome
    NotWritable,     // the journal cannot be written (logged)
  } outcome;
  std::int64_t entry = kNoJournalEntry;
};
// Records a card payment about to be asked of the device service, unless the journal already
// holds a sale of its reference that may have taken money: only a declined one (or a QR code
// shown and never paid) leaves the reference free for another try.
CardIntent JournalCardSaleRequested(const SaleRecord& intent);
// Records a QR sale about to be asked of the device service, as JournalSaleRequested, unless its
// reference already has a sale whose money was taken (a paid QR sale, or a charge): a reference
// is paid once. Returns kNoJournalEntry when refused or when the journal cannot be written; the
// reason is logged.
std::int64_t JournalQrSaleRequested(const SaleRecord& intent);
// Records the device service's answer to a requested payment: outcome is QrCreated, SaleDeclined,
// SaleUnknown or SaleRecorded (the money taken). The device's members of `reported` are stored,
// and its reference when not empty; for SaleUnknown they carry the failure's code and text.
void JournalSaleOutcome(std::int64_t id, JournalState outcome, const SaleRecord& reported);
// Records the inquiry's answer for the newest QR sale of reported.reference that still awaits it:
// QrPaid with `proof` (the paid answer as a charge must present it), SaleDeclined or SaleUnknown.
// A paid answer whose payment (the same payment request, or the same RRN and trace number) was
// taken by another sale before is not recorded: the entry keeps its state, and it is logged.
void JournalQrInquiry(JournalState outcome, const SaleRecord& reported, const std::string& proof);
// Claims the paid QR sale of charge.reference and charge.amount whose proof is `proof` for one
// charge: it becomes sale_recorded under the charge's service and endpoint. A payment is claimed
// once ever, whatever the reference. Returns its id, or
// kNoJournalEntry when no such sale awaits a charge (or the journal cannot be written).
std::int64_t JournalQrSaleClaimed(const SaleRecord& charge, const std::string& proof);
// Records the operator's answer: its code and the bill id, or the failure's code and text.
void JournalOperatorOutcome(std::int64_t id, const std::string& code,
                            const std::string& billIdOrError);
// Records whether the sale confirmation reached the device service. Only a sale the operator
// answered "000" is confirmed; for any other the step is refused (and logged).
void JournalConfirmationSent(std::int64_t id, bool sent, const std::string& error);
// Settles a sale the operator answered "000" for a payment that is never confirmed to the device
// service.
void JournalSettledWithoutConfirmation(std::int64_t id);

// A sale the operator accepted whose goods were not handed out.
struct UndispensedSale {
  std::int64_t entry = kNoJournalEntry;
  std::int64_t amount = 0;
};
// Records that the SIM card sold under `reference` could not be dispensed, with the dispenser's
// `error`: the newest sale of that reference the operator accepted becomes not_dispensed. Returns
// it, or nothing when no such sale was journalled (a free number, or the journal cannot be
// written: logged).
std::optional<UndispensedSale> JournalNotDispensed(const std::string& reference,
                                                   const std::string& error);

// Why the journal cannot be written right now (it is tried with a small write), or nothing when
// it can.
std::optional<std::string> JournalWriteFailure();

// A journal that cannot be read; what() carries SQLite's or the system's text.
using JournalError = SqliteError;

// Entries oldest first. unconfirmedOnly keeps the sales that need a person, all but the settled
// ones: no device or operator answer yet, an unknown outcome, a paid QR sale never charged, an
// operator failure or refusal, no confirmation sent, or a SIM sold and not handed out. Throws
// JournalError.
std::vector<JournalEntry> ListJournal(bool unconfirmedOnly);

// How many sales ListJournal(true) lists, counted on the state index alone; 0 for a journal not
// written yet. Throws JournalError.
std::int64_t CountUnsettledSales();

// Logs, at start, a journal that cannot be written and how many entries are not settled.
void LogJournalState();

}  // namespace zk
