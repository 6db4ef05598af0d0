// The passport reader of a tourist kiosk: a WebSocket at /echo that sends, once a document lies on
// it, the document's text ("CardContentText") and its photograph ("Images"), as the reader on the
// kiosk PC does. What lies on it, and when, is the scenario, set through the control endpoint.
//
// Journal entries (peer and listener "passport"): "connect" and "close" of a page, and one entry
// per message sent, its kind as the command. The documents are personal data: no entry holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/record.hpp"
#include "sim/journal.hpp"

namespace zk::sim {

struct PassportScenario {
  // "foreign" or "mongolian" (a passport laid on), "unreadable" (a document whose essential
  // fields come out empty), "none" (nothing is laid on).
  std::string Document = "foreign";
  std::int64_t AfterMs = 3000;  // from the page's connection, or from setting the scenario
  bool LineBreaks = false;      // messages spread over lines, each break sent as "*"
};
ZK_RECORD(PassportScenario, ZK_FIELD(Document, "document"), ZK_FIELD(AfterMs, "after_ms"),
          ZK_FIELD(LineBreaks, "line_breaks"));

class PassportReader {
 public:
  // data: the "documents" ({"foreign": fields, "mongolian": fields}) and the "photo" ({"White",
  // "IR"}) of passport.json. Throws std::invalid_argument when either is missing.
  PassportReader(const Json& data, Journal& journal);
  ~PassportReader();
  PassportReader(const PassportReader&) = delete;
  PassportReader& operator=(const PassportReader&) = delete;

  // Binds "host:port" (throws http::ListenError) and serves on a thread of its own.
  void start(const std::string& address);
  void stop();
  // "ws://host:port" once started.
  std::string url() const;

  // Throws std::invalid_argument for an unknown document. Pages already connected get the new
  // document too, after_ms from now.
  void set_scenario(const PassportScenario& scenario);
  PassportScenario scenario() const;
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk::sim
