// Feeds arbitrary bytes to the PNG reader as a page's fingerprint scan would reach it. A picture
// that is read is scaled and written again; it must come back at the size asked for, with its
// channels.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/png_image.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zk::Image image;
  try {
    image = zk::DecodePng(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const zk::ImageError&) {
    return 0;
  }
  // Big pictures cost the fuzzer time, not coverage.
  if (static_cast<std::size_t>(image.width) * image.height > 1'000'000) return 0;
  const zk::Image again = zk::DecodePng(zk::EncodePng(zk::ResizeLanczos3(image, 31, 17)));
  Check(again.width == 31 && again.height == 17 && again.channels == image.channels);
  return 0;
}
