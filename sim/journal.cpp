/*
 * Keeps a bounded, numbered record of received requests in memory. Both add() forms end in the one
 * that stamps time and number, and list() returns filtered copies. One mutex covers the entries
 * and the counter, so entries stay in ascending number order.
 */
#include "sim/journal.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace zk::sim {
namespace {

std::string now_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  // Written over strftime's terminator at index 19; 7 ms becomes ".007", and the whole text needs
  // 24 of the 32 bytes.
  std::snprintf(text + length, sizeof text - length, ".%03lld", static_cast<long long>(millis));
  return text;
}

std::string lower(std::string text) {
  // The unsigned char parameter matters: tolower() is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool matches(const JournalEntry& entry, const JournalFilter& filter) {
  // The comparison with since is strict: 5 returns entries from 6 on, and 0 excludes none, as
  // numbering starts at 1.
  return (filter.peer.empty() || entry.Peer == filter.peer) &&
         (filter.command.empty() || entry.Command == filter.command) &&
         (filter.listener.empty() || entry.Listener == filter.listener) && entry.Seq > filter.since;
}

}  // namespace

void Journal::add(const std::string& peer, const std::string& listener, const std::string& command,
                  const http::Request& request) {
  JournalEntry entry{.Time = {},
                     .Peer = peer,
                     .Listener = listener,
                     .Command = command,
                     .Method = request.method,
                     .Path = request.target,
                     .Body = request.body};
  for (const auto& [name, value] : request.headers.fields())
    entry.Headers.emplace(lower(name), value);
  add(std::move(entry));
}

void Journal::add(JournalEntry entry) {
  entry.Time = now_text();
  std::lock_guard lock(mutex_);
  entry.Seq = ++last_seq_;
  entries_.push_back(std::move(entry));
  // One entry in, at most one out. Numbers are not reused: with capacity 5000, the 5001st entry
  // leaves number 2 as the oldest.
  if (entries_.size() > capacity_) entries_.pop_front();
}

std::vector<JournalEntry> Journal::list(const JournalFilter& filter) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> out;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out),
               [&](const JournalEntry& entry) { return matches(entry, filter); });
  return out;
}

void Journal::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  // Numbering starts again at 1, so a reader must also drop its old since value.
  last_seq_ = 0;
}

}  // namespace zk::sim
