// Fixtures of the journal tests: a fresh journal file, the standard logger's lines, a sample sale.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../settings/settings_testing.hpp"
#include "log/log.hpp"
#include "sale/sale_journal.hpp"

namespace zk::testing {

inline SaleRecord SampleSale(const std::string& reference) {
  return {.reference = reference,
          .service = "Zerova нэгж",
          .endpoint = "/zerova/ajax/charge",
          .amount = 5000,
          .saleCode = "000",
          .saleMessage = "APPROVED",
          .rrn = "412345678901",
          .traceNo = "000123",
          .maskedPan = "411111******1111",
          .paymentMeans = PaymentMeans::Card,
          .number = "85110001"};
}

// Journals a sale the device service approved, as the card path does.
inline std::int64_t JournalTakenSale(const SaleRecord& sale) {
  const std::int64_t id = JournalSaleRequested(sale);
  JournalSaleOutcome(id, JournalState::SaleRecorded, sale);
  return id;
}

// Points the journal at a fresh file and collects the standard logger's lines while it lives.
class JournalTest : public ::testing::Test {
 protected:
  JournalTest() {
    SetJournalFile(file.string());
    SetStdLogOutput([this](std::string_view line) { logLines.emplace_back(line); });
  }
  ~JournalTest() override {
    SetStdLogOutput(nullptr);
    SetJournalFile("");
  }

  // The one entry of the journal.
  JournalEntry onlyEntry() {
    const auto entries = ListJournal(false);
    if (entries.size() != 1) throw std::runtime_error(std::to_string(entries.size()) + " entries");
    return entries.front();
  }

  TempDir dir;
  std::filesystem::path file = dir.path / "journal.db";
  std::vector<std::string> logLines;  // written under the logger's own lock
};

}  // namespace zk::testing
