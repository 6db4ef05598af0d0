#include "core/png_image.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace zk {
namespace {

constexpr double kLobes = 3.0;

// The simplified libpng interface keeps its state in the image record until freed.
struct PngRecord {
  png_image png{};
  PngRecord() { png.version = PNG_IMAGE_VERSION; }
  ~PngRecord() { png_image_free(&png); }
  PngRecord(const PngRecord&) = delete;
  PngRecord& operator=(const PngRecord&) = delete;
};

png_uint_32 FormatOf(int channels) {
  switch (channels) {
    case 1:
      return PNG_FORMAT_GRAY;
    case 2:
      return PNG_FORMAT_GA;
    case 3:
      return PNG_FORMAT_RGB;
    case 4:
      return PNG_FORMAT_RGBA;
  }
  throw ImageError("an image has 1 to 4 channels, not " + std::to_string(channels));
}

double Lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (std::abs(x) >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The source samples (by index along one axis) and their weights that make one output sample.
using Taps = std::vector<std::pair<int, double>>;

// For each of `out` positions along an axis of `in` samples. Shrinking widens the filter so that
// it averages every source sample instead of skipping some; beyond the edges the edge repeats.
std::vector<Taps> TapsAlong(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(scale, 1.0);
  const double reach = kLobes * stretch;
  std::vector<Taps> all(out);
  for (int i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    double total = 0.0;
    for (int j = static_cast<int>(std::ceil(centre - reach));
         j <= static_cast<int>(std::floor(centre + reach)); ++j) {
      const double weight = Lanczos3((j - centre) / stretch);
      if (weight == 0.0) continue;
      all[i].emplace_back(std::clamp(j, 0, in - 1), weight);
      total += weight;
    }
    for (auto& tap : all[i]) tap.second /= total;
  }
  return all;
}

struct Plane {
  int width;
  int height;
  int channels;
  std::vector<double> samples;
};

// One pass of the separable filter: along each row (`along_rows`) or down each column. The first
// pass reads the image's own samples: a copy of them as doubles would take eight times their size.
template <class Samples>  // Image or Plane
Plane Resample(const Samples& in, const std::vector<Taps>& taps, bool along_rows) {
  const int count = static_cast<int>(taps.size());
  Plane out{along_rows ? count : in.width, along_rows ? in.height : count, in.channels, {}};
  out.samples.resize(static_cast<std::size_t>(out.width) * out.height * out.channels);
  std::size_t at = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < out.channels; ++c) {
        double sum = 0.0;
        for (const auto& [j, weight] : taps[along_rows ? x : y]) {
          const std::size_t pixel = along_rows ? static_cast<std::size_t>(y) * in.width + j
                                               : static_cast<std::size_t>(j) * in.width + x;
          sum += weight * in.samples[pixel * in.channels + c];
        }
        out.samples[at++] = sum;
      }
  return out;
}

}  // namespace

Image DecodePng(std::string_view png, std::uint64_t max_pixels) {
  PngRecord record;
  if (!png_image_begin_read_from_memory(&record.png, png.data(), png.size()))
    throw ImageError(record.png.message);
  if (static_cast<std::uint64_t>(record.png.width) * record.png.height > max_pixels)
    throw ImageError("the image has too many pixels");
  // Grey stays grey and colour stays colour; palettes and 16-bit samples become 8-bit samples.
  record.png.format &= PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA;
  Image image{static_cast<int>(record.png.width),
              static_cast<int>(record.png.height),
              static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(record.png.format)),
              {}};
  image.samples.resize(PNG_IMAGE_SIZE(record.png));
  if (!png_image_finish_read(&record.png, nullptr, image.samples.data(), 0, nullptr))
    throw ImageError(record.png.message);
  return image;
}

std::string EncodePng(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.samples.size() != static_cast<std::size_t>(image.width) * image.height * image.channels)
    throw ImageError("the samples do not fill the image");
  PngRecord record;
  record.png.width = static_cast<png_uint_32>(image.width);
  record.png.height = static_cast<png_uint_32>(image.height);
  record.png.format = FormatOf(image.channels);
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(record.png, size, 0, image.samples.data(), 0, nullptr))
    throw ImageError(record.png.message);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&record.png, bytes.data(), &size, 0, image.samples.data(), 0,
                                 nullptr))
    throw ImageError(record.png.message);
  bytes.resize(size);
  return bytes;
}

Image ResizeLanczos3(const Image& image, int width, int height) {
  const Plane rows = Resample(image, TapsAlong(image.width, width), true);
  const Plane plane = Resample(rows, TapsAlong(image.height, height), false);
  Image out{width, height, image.channels, std::vector<std::uint8_t>(plane.samples.size())};
  std::transform(plane.samples.begin(), plane.samples.end(), out.samples.begin(), [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  });
  return out;
}

}  // namespace zk
