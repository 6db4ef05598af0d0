// PNG images in memory and their resampling: a picture sent by a page (a fingerprint scan) read,
// brought to the size a peer expects and written again.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// 8 bits per sample, rows top to bottom, `channels` samples per pixel: 1 grey, 2 grey and alpha,
// 3 colour, 4 colour and alpha.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> samples;
};

struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A page's picture is a scan or a photograph of a few megapixels.
inline constexpr std::uint64_t kMaxPicturePixels = 24'000'000;

// Reads a PNG of any colour type and depth into 8-bit samples, keeping grey as grey and colour as
// colour. Throws ImageError for bytes that are not a complete PNG, or one with more than
// max_pixels pixels, which is refused before any memory is taken for them.
Image DecodePng(std::string_view png, std::uint64_t max_pixels = kMaxPicturePixels);

// Throws ImageError when libpng cannot write the image.
std::string EncodePng(const Image& image);

// Lanczos resampling of order 3 to exactly width by height pixels (both above 0).
Image ResizeLanczos3(const Image& image, int width, int height);

}  // namespace zk
