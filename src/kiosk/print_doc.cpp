/*
 * Builds the receipt's lines in call order, turning image files into hexadecimal text so that
 * their bytes can travel in a JSON string.
 */
#include "kiosk/print_doc.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "log/log.hpp"

namespace zk {
namespace {

std::string UpperHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, since a signed char from 0x80 up would be negative and index outside kDigits; 0xAF
  // splits into 10 and 15, giving "AF".
  for (const unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace

void PrintDoc::AddText(std::string text) {
  Lines.push_back({"text", std::move(text)});
}

void PrintDoc::AddImage(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::string error = "open " + path.string() + ": " + std::strerror(errno);
    LOGError("Image Read Error %s", error.c_str());
    return;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  AddRawImage(UpperHex(bytes));
}

void PrintDoc::AddRawImage(std::string hex) {
  Lines.push_back({"image", std::move(hex)});
}

}  // namespace zk
