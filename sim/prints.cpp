/*
 * Turns a print document into a stored receipt and keeps the latest ones in memory. A document is
 * checked and its images decoded before the lock is taken, so a refused one leaves no entry and
 * uses up no number. Readers get copies made under the same mutex.
 */
#include "sim/prints.hpp"

namespace zk::sim {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const Json* string_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

// Two digits make one byte: "4a4B" gives 4*16+10 = 74 and 4*16+11 = 75, the text "JK". Empty text
// decodes to an empty string, not to nothing.
std::optional<std::string> decode_hex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::optional<std::int64_t> PrintStore::add(const Json& print_doc) {
  if (!print_doc.is_object() || !print_doc.contains("lines") || !print_doc["lines"].is_array())
    return std::nullopt;
  Stored stored;
  stored.doc.DocName = print_doc.value("doc_name", "");
  for (const auto& line : print_doc["lines"]) {
    const Json* type = line.is_object() ? string_member(line, "line_type") : nullptr;
    const Json* data = line.is_object() ? string_member(line, "data") : nullptr;
    if (!type || !data) return std::nullopt;
    PrintedLine printed{.Type = type->get<std::string>()};
    if (printed.Type == "image") {
      auto bytes = decode_hex(data->get<std::string>());
      if (!bytes) return std::nullopt;
      printed.Bytes = static_cast<std::int64_t>(bytes->size());
      // The line itself only carries the size; the bytes stay beside the document, so list() does
      // not copy them.
      stored.images.push_back(std::move(*bytes));
    } else {
      printed.Text = data->get<std::string>();
    }
    stored.doc.Lines.push_back(std::move(printed));
  }
  std::lock_guard lock(mutex_);
  stored.doc.Seq = ++last_seq_;
  docs_.push_back(std::move(stored));
  // The 101st receipt pushes out the oldest; the others keep their numbers.
  if (docs_.size() > kPrintCapacity) docs_.pop_front();
  return last_seq_;
}

std::vector<PrintedDoc> PrintStore::list() const {
  std::lock_guard lock(mutex_);
  std::vector<PrintedDoc> out;
  for (const auto& stored : docs_) out.push_back(stored.doc);
  return out;
}

std::optional<std::string> PrintStore::image(std::int64_t seq) const {
  std::lock_guard lock(mutex_);
  for (const auto& stored : docs_)
    if (stored.doc.Seq == seq && !stored.images.empty()) return stored.images.front();
  return std::nullopt;
}

void PrintStore::clear() {
  std::lock_guard lock(mutex_);
  docs_.clear();
  // The next receipt is number 1 again, so a number noted before the clear may then name another
  // receipt.
  last_seq_ = 0;
}

}  // namespace zk::sim
