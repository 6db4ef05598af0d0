// Every request the simulated peers received, in arrival order, so that tests can assert what the
// kiosk sent. Bounded: the oldest entries go first once the capacity is reached (receipt images
// make single entries large).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "http/message.hpp"

namespace zk::sim {

inline constexpr std::size_t kJournalCapacity = 5000;

struct JournalEntry {
  std::int64_t Seq = 0;  // 1, 2, ... since start or the last reset
  std::string Time;      // local, YYYY-MM-DDThh:mm:ss.mmm
  std::string Peer;      // "device", "operator", "pekko", "monitor", "update", "passport"
  std::string Listener;  // which address it came in on, e.g. "device-kiosk"
  std::string Command;   // the peer's name for the request, e.g. "insertCard", "info", "token"
  std::string Method;
  std::string Path;                              // the request target, query included
  std::map<std::string, std::string> Headers{};  // names in lower case
  std::string Body{};
};
ZK_RECORD(JournalEntry, ZK_FIELD(Seq, "seq"), ZK_FIELD(Time, "time"), ZK_FIELD(Peer, "peer"),
          ZK_FIELD(Listener, "listener"), ZK_FIELD(Command, "command"), ZK_FIELD(Method, "method"),
          ZK_FIELD(Path, "path"), ZK_FIELD(Headers, "headers"), ZK_FIELD(Body, "body"));

// Empty members match everything; `since` keeps entries with a larger seq.
struct JournalFilter {
  std::string peer;
  std::string command;
  std::string listener;
  std::int64_t since = 0;
};

class Journal {
 public:
  explicit Journal(std::size_t capacity = kJournalCapacity) : capacity_(capacity) {}

  void add(const std::string& peer, const std::string& listener, const std::string& command,
           const http::Request& request);
  // An event that is no HTTP request (the passport reader's); its Seq and Time are set here.
  void add(JournalEntry entry);
  std::vector<JournalEntry> list(const JournalFilter& filter) const;
  void clear();

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<JournalEntry> entries_;
  std::int64_t last_seq_ = 0;
};

}  // namespace zk::sim
