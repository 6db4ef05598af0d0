// The receipts the simulated printer was given, kept so that tests and the demo can look at what
// the kiosk printed. Image lines are kept as the bytes the hexadecimal text stood for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"

namespace zk::sim {

inline constexpr std::size_t kPrintCapacity = 100;

struct PrintedLine {
  std::string Type;        // "text" or "image"
  std::string Text{};      // text lines
  std::int64_t Bytes = 0;  // image lines: size of the image
};
ZK_RECORD(PrintedLine, ZK_FIELD(Type, "line_type"), ZK_OMITEMPTY(Text, "text"),
          ZK_OMITEMPTY(Bytes, "bytes"));

struct PrintedDoc {
  std::int64_t Seq = 0;
  std::string DocName;
  std::vector<PrintedLine> Lines;
};
ZK_RECORD(PrintedDoc, ZK_FIELD(Seq, "seq"), ZK_FIELD(DocName, "doc_name"),
          ZK_FIELD(Lines, "lines"));

// Bytes of hexadecimal text (either case); nothing when the text is not whole hex byte pairs.
std::optional<std::string> decode_hex(const std::string& hex);

class PrintStore {
 public:
  // Keeps a "printOperation" document ({"doc_name", "lines": [{"line_type", "data"}]}); its seq,
  // or nothing when the document is malformed (then nothing is kept).
  std::optional<std::int64_t> add(const Json& print_doc);
  std::vector<PrintedDoc> list() const;
  // The first image of document seq.
  std::optional<std::string> image(std::int64_t seq) const;
  void clear();

 private:
  struct Stored {
    PrintedDoc doc;
    std::vector<std::string> images;
  };
  mutable std::mutex mutex_;
  std::deque<Stored> docs_;
  std::int64_t last_seq_ = 0;
};

}  // namespace zk::sim
