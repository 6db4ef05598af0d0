// The journal's promises under stress: private files, a consistent record after the process dies
// at any point, and concurrent writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include "journal_testing.hpp"
#include "sale/sale_journal.hpp"

namespace zk {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

using JournalDurabilityTest = testing::JournalTest;

// Runs the payment order's journal steps; stops after `steps` of them (1 to 3).
void journalSteps(const std::string& reference, int steps) {
  const std::int64_t id = testing::JournalTakenSale(testing::SampleSale(reference));
  if (steps > 1) JournalOperatorOutcome(id, "000", "BILL-" + reference);
  if (steps > 2) JournalConfirmationSent(id, true, "");
}

// The fields of each state are there, those of later states are not.
void expectConsistent(const JournalEntry& e) {
  SCOPED_TRACE("entry " + std::to_string(e.id));
  EXPECT_EQ(e.sale.amount, 5000);
  EXPECT_EQ(e.sale.maskedPan, "411111******1111");
  EXPECT_FALSE(e.recordedAt.empty());
  const bool confirmed =
      e.state == JournalState::Confirmed || e.state == JournalState::NotConfirmed;
  const bool answered = confirmed || e.state == JournalState::OperatorAnswered;
  EXPECT_EQ(!e.answeredAt.empty(), answered);
  EXPECT_EQ(e.operatorDetail, answered ? "BILL-" + e.sale.reference : "");
  EXPECT_EQ(!e.confirmationAt.empty(), confirmed);
}

std::string integrityCheck(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string result = "cannot check";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

// Status of a child that ran `body` and then ended by `end`.
template <class F>
int inChild(F&& body, void (*end)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    end();
    ::_exit(127);  // not reached
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

void exitAbruptly() {
  ::_exit(0);
}
void killSelf() {
  ::kill(::getpid(), SIGKILL);
}

TEST_F(JournalDurabilityTest, FilesArePrivateWhateverTheUmask) {
  const std::string journal = (dir.path / "new" / "folder" / "journal.db").string();
  SetJournalFile(journal);
  struct OpenUmask {
    OpenUmask() : old(::umask(0)) {}
    ~OpenUmask() { ::umask(old); }
    mode_t old;
  } openUmask;
  ASSERT_NE(testing::JournalTakenSale(testing::SampleSale("1")), kNoJournalEntry);
  // SQLite removes -wal and -shm with the last connection: a reader (the settings tool) keeps
  // them while the kiosk writes.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(journal.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sales", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_NE(testing::JournalTakenSale(testing::SampleSale("2")), kNoJournalEntry);

  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st {};
    ASSERT_EQ(::stat((journal + suffix).c_str(), &st), 0) << suffix;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
  sqlite3_close(reader);
}

TEST_F(JournalDurabilityTest, AProcessThatDiesBetweenStepsLeavesTheLastCompletedStep) {
  const struct {
    int steps;
    void (*end)();
    JournalState state;
  } cases[] = {
      {1, exitAbruptly, JournalState::SaleRecorded},
      {1, killSelf, JournalState::SaleRecorded},
      {2, exitAbruptly, JournalState::OperatorAnswered},
      {2, killSelf, JournalState::OperatorAnswered},
      {3, killSelf, JournalState::Confirmed},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    SetJournalFile((dir.path / ("case" + std::to_string(n++) + ".db")).string());
    inChild([&] { journalSteps("7", c.steps); }, c.end);

    ASSERT_EQ(integrityCheck(JournalFile()), "ok");
    const JournalEntry entry = onlyEntry();
    EXPECT_EQ(entry.state, c.state);
    expectConsistent(entry);
    // No lock or half-written page is left behind: the next sale is taken.
    EXPECT_NE(testing::JournalTakenSale(testing::SampleSale("8")), kNoJournalEntry);
  }
  EXPECT_THAT(logLines, IsEmpty());
}

TEST_F(JournalDurabilityTest, AProcessKilledWhileWritingLeavesOnlyConsistentEntries) {
  // A writer that never stops, killed once it has written a few sales: the kill lands at an
  // arbitrary point of a step, and every entry must still be whole.
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int i = 0;; ++i) journalSteps(std::to_string(i), 1 + i % 3);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (ListJournal(false).size() >= 10) break;
    } catch (const JournalError&) {
      // Not created yet.
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  ASSERT_EQ(integrityCheck(JournalFile()), "ok");
  const auto entries = ListJournal(false);
  ASSERT_THAT(entries, SizeIs(::testing::Ge(10u)));
  for (const auto& entry : entries) expectConsistent(entry);
}

TEST_F(JournalDurabilityTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kSalesEach = 10;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kSalesEach; ++i) journalSteps(std::to_string(t * kSalesEach + i), 3);
    });
  for (auto& w : writers) w.join();

  const auto entries = ListJournal(false);
  ASSERT_THAT(entries, SizeIs(kThreads * kSalesEach));
  std::set<std::string> references;
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.state, JournalState::Confirmed);
    expectConsistent(entry);
    references.insert(entry.sale.reference);
  }
  EXPECT_THAT(references, SizeIs(kThreads * kSalesEach));
  EXPECT_THAT(ListJournal(true), IsEmpty());
  EXPECT_THAT(logLines, IsEmpty());
}

}  // namespace
}  // namespace zk
