/*
 * Converts between raw bytes and Base64 text by passing each group, three bytes or four
 * characters, through a 32-bit integer. Encoding takes any bytes; decoding gives nothing at the
 * first malformed character, not a partial result.
 */
#include "core/base64.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

namespace zk {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The character's value in the alphabet, -1 for one outside it.
int Base64Value(char ch) {
  // The end less one leaves out the array's closing NUL, which would otherwise decode as 64.
  const char* found = std::find(std::begin(kAlphabet), std::end(kAlphabet) - 1, ch);
  return found == std::end(kAlphabet) - 1 ? -1 : static_cast<int>(found - kAlphabet);
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t chunk = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // Absent bytes count as zero to keep the bits aligned: "M" (0x4D) becomes 0x4D0000, hence
    // "TQ==".
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < chunk ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // chunk input bytes give chunk + 1 significant characters; the rest is padding.
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= chunk ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string out;
  std::uint32_t group = 0;
  int filled = 0;   // characters of the group read
  int padding = 0;  // of them '='
  bool ended = false;
  for (const char ch : text) {
    if (ch == '\r' || ch == '\n') continue;
    if (ended) return std::nullopt;
    int value = 0;
    if (ch == '=') {
      // One character carries only 6 bits, less than a byte, so padding cannot start before the
      // third.
      if (filled < 2) return std::nullopt;
      ++padding;
    } else {
      value = Base64Value(ch);
      if (value < 0 || padding > 0) return std::nullopt;
    }
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++filled < 4) continue;
    // Each '=' drops one byte: "TQ==" yields 0x4D alone.
    for (int k = 0; k < 3 - padding; ++k) out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    ended = padding > 0;
    group = 0;
    filled = 0;
  }
  // A group cut short is refused, so "TQ" without padding gives nothing.
  if (filled != 0) return std::nullopt;
  return out;
}

}  // namespace zk
