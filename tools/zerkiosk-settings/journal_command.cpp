#include "journal_command.hpp"

#include <iostream>
#include <string_view>

#include "sale/sale_journal.hpp"

namespace zk {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kPrefix = "zerkiosk-settings: ";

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
};

// Keeps each entry on one line and its columns apart: tab, line breaks and backslash are
// written as C escapes.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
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
        out += c;
    }
  }
  return out;
}

template <class F>
void printLine(F&& cell) {
  std::string_view separator;
  for (const auto& column : kColumns) {
    std::cout << separator << cell(column);
    separator = "\t";
  }
  std::cout << "\n";
}

int usageError(const std::string& message) {
  std::cerr << kPrefix << message << "\n"
            << "usage: zerkiosk-settings journal [--unconfirmed] [--journal PATH]\n";
  return kExitUsage;
}

}  // namespace

int journalCommand(const std::vector<std::string>& args) {
  bool unconfirmedOnly = false;
  for (auto arg = args.begin(); arg != args.end(); ++arg) {
    if (*arg == "--unconfirmed") {
      unconfirmedOnly = true;
    } else if (*arg == "--journal") {
      if (++arg == args.end() || arg->empty()) return usageError("--journal needs a PATH");
      SetJournalFile(*arg);
    } else {
      return usageError("unknown argument " + *arg + " for journal");
    }
  }
  std::vector<JournalEntry> entries;
  try {
    entries = ListJournal(unconfirmedOnly);
  } catch (const JournalError& e) {
    std::cerr << kPrefix << "cannot read the sale journal " << e.what() << "\n";
    return kExitFailed;
  }
  printLine([](const Column& column) { return column.name; });
  for (const auto& entry : entries)
    printLine([&](const Column& column) { return escaped(column.value(entry)); });
  return kExitOk;
}

}  // namespace zk
