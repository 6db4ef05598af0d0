/*
 * Prints the sale journal, either as a tab-separated table with a header or as one JSON object per
 * line. journalCommand goes through all arguments before it reads anything, then gets the entries
 * from ListJournal, drops those up to the --since id and hands the rest to one of the two
 * printers. The table takes its header and cells from kColumns, while the JSON goes through
 * JournalLineJSON, which journalLine fills. Bad arguments end with status 2 and an unreadable
 * journal with 1, both with a message on the error stream.
 */
#include "journal_command.hpp"

#include <charconv>
#include <iostream>
#include <optional>
#include <string_view>

#include "core/record.hpp"
#include "sale/sale_journal.hpp"

namespace zk {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kPrefix = "zerkiosk-settings: ";

// One column of the table: its heading and how to get its text from an entry. The value is a plain
// function pointer, so the lambdas in kColumns cannot capture anything.
struct Column {
  std::string_view name;
  std::string (*value)(const JournalEntry&);
};

// What reconciliation needs first: the reference, the money and the bank's keys.
constexpr Column kColumns[] = {
    {"id", [](const JournalEntry& e) { return std::to_string(e.id); }},
    {"state", [](const JournalEntry& e) { return std::string(JournalStateName(e.state)); }},
    {"recorded_at", [](const JournalEntry& e) { return e.recordedAt; }},
    {"reference", [](const JournalEntry& e) { return e.sale.reference; }},
    {"payment_means",
     [](const JournalEntry& e) { return std::string(PaymentMeansName(e.sale.paymentMeans)); }},
    {"amount", [](const JournalEntry& e) { return std::to_string(e.sale.amount); }},
    {"rrn", [](const JournalEntry& e) { return e.sale.rrn; }},
    {"trace_no", [](const JournalEntry& e) { return e.sale.traceNo; }},
    {"masked_pan", [](const JournalEntry& e) { return e.sale.maskedPan; }},
    {"sale_code", [](const JournalEntry& e) { return e.sale.saleCode; }},
    {"sale_message", [](const JournalEntry& e) { return e.sale.saleMessage; }},
    {"service", [](const JournalEntry& e) { return e.sale.service; }},
    {"endpoint", [](const JournalEntry& e) { return e.sale.endpoint; }},
    {"answered_at", [](const JournalEntry& e) { return e.answeredAt; }},
    {"operator_code", [](const JournalEntry& e) { return e.operatorCode; }},
    {"operator_detail", [](const JournalEntry& e) { return e.operatorDetail; }},
    {"confirmation_at", [](const JournalEntry& e) { return e.confirmationAt; }},
    {"confirmation_error", [](const JournalEntry& e) { return e.confirmationError; }},
    {"number", [](const JournalEntry& e) { return e.sale.number; }},
    {"dispense_error", [](const JournalEntry& e) { return e.dispenseError; }},
};

// Keeps each entry on one line and its columns apart: tab, line breaks and backslash are
// written as C escapes.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      // The backslash is doubled so that the output can be read back: a real tab becomes \t, while
      // a backslash followed by a t in the text becomes \\t.
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Other bytes pass unchanged. UTF-8 text survives this, as the bytes of its multi-byte
        // characters never equal one of the ASCII characters above.
        out += c;
    }
  }
  return out;
}

// Calls cell once for each column, in the order of kColumns. The header and the rows both go
// through here, so they cannot differ in number or order of columns.
template <class F>
void printLine(F&& cell) {
  // Empty before the first cell and a tab from then on, so a line neither starts nor ends with a
  // tab.
  std::string_view separator;
  for (const auto& column : kColumns) {
    std::cout << separator << cell(column);
    separator = "\t";
  }
  std::cout << "\n";
}

// The header is printed even when there are no entries.
void printTable(const std::vector<JournalEntry>& entries) {
  printLine([](const Column& column) { return column.name; });
  for (const auto& entry : entries)
    printLine([&](const Column& column) { return escaped(column.value(entry)); });
}

// One entry as a log shipper gets it: the same columns, numbers as numbers, a time that has not
// come yet as null.
struct JournalLineJSON {
  // The order of the fields matters, because journalLine fills them by position. Most neighbours
  // are strings, so two swapped fields would still compile and put values under the wrong names.
  std::int64_t Id = 0;
  std::string State;
  std::optional<std::string> RecordedAt;
  std::string Reference;
  std::string PaymentMeans;
  std::int64_t Amount = 0;
  std::string Rrn;
  std::string TraceNo;
  std::string MaskedPan;
  std::string SaleCode;
  std::string SaleMessage;
  std::string Service;
  std::string Endpoint;
  std::optional<std::string> AnsweredAt;
  std::string OperatorCode;
  std::string OperatorDetail;
  std::optional<std::string> ConfirmationAt;
  std::string ConfirmationError;
  std::string Number;
  std::string DispenseError;
};
// The JSON names repeat those in kColumns. A new column has to be added in four places: kColumns,
// the struct, this list and journalLine.
ZK_RECORD(JournalLineJSON, ZK_FIELD(Id, "id"), ZK_FIELD(State, "state"),
          ZK_FIELD(RecordedAt, "recorded_at"), ZK_FIELD(Reference, "reference"),
          ZK_FIELD(PaymentMeans, "payment_means"), ZK_FIELD(Amount, "amount"), ZK_FIELD(Rrn, "rrn"),
          ZK_FIELD(TraceNo, "trace_no"), ZK_FIELD(MaskedPan, "masked_pan"),
          ZK_FIELD(SaleCode, "sale_code"), ZK_FIELD(SaleMessage, "sale_message"),
          ZK_FIELD(Service, "service"), ZK_FIELD(Endpoint, "endpoint"),
          ZK_FIELD(AnsweredAt, "answered_at"), ZK_FIELD(OperatorCode, "operator_code"),
          ZK_FIELD(OperatorDetail, "operator_detail"), ZK_FIELD(ConfirmationAt, "confirmation_at"),
          ZK_FIELD(ConfirmationError, "confirmation_error"), ZK_FIELD(Number, "number"),
          ZK_FIELD(DispenseError, "dispense_error"));

// The journal keeps its times as RFC 3339 text already; empty until the step has happened.
std::optional<std::string> timeOrNull(const std::string& time) {
  if (time.empty()) return std::nullopt;
  return time;
}

// The values stand in the order of the fields of JournalLineJSON. Only the three times go through
// timeOrNull; other empty texts stay empty strings.
JournalLineJSON journalLine(const JournalEntry& e) {
  return {e.id,
          std::string(JournalStateName(e.state)),
          timeOrNull(e.recordedAt),
          e.sale.reference,
          std::string(PaymentMeansName(e.sale.paymentMeans)),
          e.sale.amount,
          e.sale.rrn,
          e.sale.traceNo,
          e.sale.maskedPan,
          e.sale.saleCode,
          e.sale.saleMessage,
          e.sale.service,
          e.sale.endpoint,
          timeOrNull(e.answeredAt),
          e.operatorCode,
          e.operatorDetail,
          timeOrNull(e.confirmationAt),
          e.confirmationError,
          e.sale.number,
          e.dispenseError};
}

// There is no header here, so an empty list prints nothing at all.
void printJsonLines(const std::vector<JournalEntry>& entries) {
  for (const auto& entry : entries) std::cout << encode(journalLine(entry)).dump() << "\n";
}

// Returns the exit status, so that a caller can report the error and leave in one statement.
int usageError(const std::string& message) {
  std::cerr << kPrefix << message << "\n"
            << "usage: zerkiosk-settings journal [--unconfirmed] [--json [--since ID]] "
               "[--journal PATH]\n";
  return kExitUsage;
}

// A sale id: decimal digits alone, 0 or more.
std::optional<std::int64_t> saleId(std::string_view text) {
  std::int64_t id = 0;
  // from_chars takes no leading blank or plus sign but does take a minus, so that is refused
  // separately; otherwise "-0" would pass as 0. Comparing end with the end of the text refuses
  // "12x", and error is set for a number too large for 64 bits.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || text.front() == '-' || error != std::errc() ||
      end != text.data() + text.size())
    return std::nullopt;
  return id;
}

}  // namespace

// Options may come in any order, and when --since is repeated the last one counts. Returns the
// exit status of the program's journal command.
int journalCommand(const std::vector<std::string>& args) {
  bool unconfirmedOnly = false;
  bool json = false;
  std::optional<std::int64_t> since;
  for (auto arg = args.begin(); arg != args.end(); ++arg) {
    if (*arg == "--unconfirmed") {
      unconfirmedOnly = true;
    } else if (*arg == "--json") {
      json = true;
    } else if (*arg == "--since") {
      // Steps on to the option's value. The comparison with end() has to come before the value is
      // read, since the option may be the last argument.
      if (++arg == args.end()) return usageError("--since needs the last sale id sent");
      since = saleId(*arg);
      if (!since)
        return usageError("--since needs a sale id (a whole number, 0 or more), not \"" + *arg +
                          "\"");
    } else if (*arg == "--journal") {
      if (++arg == args.end() || arg->empty()) return usageError("--journal needs a PATH");
      // Takes effect during parsing, so the path is set before ListJournal runs, wherever the
      // option stands.
      SetJournalFile(*arg);
    } else {
      return usageError("unknown argument " + *arg + " for journal");
    }
  }
  // Checked only after the loop, because --json may follow --since on the command line.
  if (since && !json) return usageError("--since goes with --json");
  std::vector<JournalEntry> entries;
  try {
    // The whole list is read before anything is printed, so a JournalError leaves no partial
    // output.
    entries = ListJournal(unconfirmedOnly);
  } catch (const JournalError& e) {
    std::cerr << kPrefix << "cannot read the sale journal " << e.what() << "\n";
    return kExitFailed;
  }
  // The given id was already sent, so it is dropped too: of the ids 3, 4 and 5, --since 4 leaves
  // only 5.
  if (since) std::erase_if(entries, [&](const JournalEntry& e) { return e.id <= *since; });
  json ? printJsonLines(entries) : printTable(entries);
  return kExitOk;
}

}  // namespace zk
