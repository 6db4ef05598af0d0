// The print document of the receipt printer: lines of text or images, printed in order. It goes
// to the device service as the print_doc parameter of "printOperation".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/record.hpp"

namespace zk {

struct PrintLine {
  std::string Type;     // "text" or "image"
  std::string DataRaw;  // the text, or the image file's bytes as upper-case hexadecimal
};
ZK_RECORD(PrintLine, ZK_FIELD(Type, "line_type"), ZK_FIELD(DataRaw, "data"));

struct PrintDoc {
  std::string DocName;  // the transaction reference
  std::vector<PrintLine> Lines;

  void AddText(std::string text);
  // Appends the file's bytes as an image line; an unreadable file is logged and appends nothing.
  void AddImage(const std::filesystem::path& path);
  // Appends image data that is already hexadecimal, unchanged.
  void AddRawImage(std::string hex);
};
ZK_RECORD(PrintDoc, ZK_FIELD(DocName, "doc_name"), ZK_FIELD(Lines, "lines"));

// "printOperation".
struct PrintParams {
  PrintDoc Doc;
};
ZK_RECORD(PrintParams, ZK_FIELD(Doc, "print_doc"));

}  // namespace zk
