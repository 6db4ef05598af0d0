/*
 * Reads, scales and writes PNG pictures and checks that size, channels and colours survive.
 * Pictures come from fixture files through Fixture or are made by Filled, then pass through
 * DecodePng, ResizeLanczos3 and EncodePng. An Image holds its samples row by row with the channels
 * of a pixel side by side, and the tests index and compare them in that layout.
 */
#include "core/png_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zk {
namespace {

// A file that can't be opened gives an empty string, which DecodePng is expected to refuse with
// ImageError.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(ZK_SOURCE_DIR) / "tests/unit/core/fixtures" / name,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The length of pixel sets the channel count: one value makes a grey picture, three a coloured
// one.
Image Filled(int width, int height, std::vector<std::uint8_t> pixel) {
  Image image{width, height, static_cast<int>(pixel.size()), {}};
  for (int i = 0; i < width * height; ++i)
    image.samples.insert(image.samples.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(PngImage, GreyAndColourKeepTheirChannelsThroughScalingAndWriting) {
  const struct {
    const char* file;
    int width, height, channels;
  } cases[] = {
      {"grey_40x30.png", 40, 30, 1},
      {"colour_20x50.png", 20, 50, 3},
  };
  for (const auto& c : cases) {
    const Image read = DecodePng(Fixture(c.file));
    EXPECT_EQ(read.width, c.width) << c.file;
    EXPECT_EQ(read.height, c.height) << c.file;
    EXPECT_EQ(read.channels, c.channels) << c.file;
    // Width and height are scaled separately, so 40x30 is stretched to a square. Reading the
    // written file back checks EncodePng as well.
    const Image again = DecodePng(EncodePng(ResizeLanczos3(read, 310, 310)));
    EXPECT_EQ(again.width, 310) << c.file;
    EXPECT_EQ(again.height, 310) << c.file;
    EXPECT_EQ(again.channels, c.channels) << c.file;
  }
  const Image colour = DecodePng(Fixture("colour_20x50.png"));
  // Comparing with a known colour fixes the channel order, which the size checks above would not
  // notice.
  EXPECT_EQ(colour.samples, Filled(20, 50, {200, 40, 90}).samples);
}

TEST(PngImage, RefusesWhatIsNotACompletePngOfAPictureSize) {
  const std::string grey = Fixture("grey_40x30.png");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a PNG", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
      {"only the signature", grey.substr(0, 8)},
      {"cut in its pixel data", grey.substr(0, grey.size() - 30)},
      {"a header beyond any picture", Fixture("oversized_header.png")},
  };
  // Bad input must end in ImageError and never in a partly filled picture.
  for (const auto& c : cases) EXPECT_THROW(DecodePng(c.bytes), ImageError) << c.what;
}

TEST(PngImage, ScalingToTheSameSizeChangesNothing) {
  const Image grey = DecodePng(Fixture("grey_40x30.png"));
  EXPECT_EQ(ResizeLanczos3(grey, 40, 30).samples, grey.samples);
}

TEST(PngImage, OneColourStaysThatColourAtAnySize) {
  const Image colour = Filled(20, 50, {200, 40, 90});
  // The sizes enlarge, shrink, go down to one pixel, and stretch one side while halving the other.
  // The filter weights must add up to one for every output pixel, or 200 would drift.
  for (const auto& [width, height] : {std::pair{310, 310}, {7, 3}, {1, 1}, {620, 25}})
    EXPECT_EQ(ResizeLanczos3(colour, width, height).samples,
              Filled(width, height, {200, 40, 90}).samples)
        << width << "x" << height;
}

// Shrinking stripes one pixel wide to a third must give their mean, not every third stripe.
TEST(PngImage, ShrinkingAveragesFineDetail) {
  Image stripes{66, 4, 1, {}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 66; ++x) stripes.samples.push_back(x % 2 ? 255 : 0);
  const Image third = ResizeLanczos3(stripes, 22, 4);
  // Reads the second row. The mean of 0 and 255 is 127.5, while picking every third stripe would
  // alternate between the two. A three-lobed filter widened three times reaches 9 source pixels
  // each way, so the three columns at either edge would reach past the picture and are left out.
  for (int x = 3; x < 19; ++x) EXPECT_NEAR(third.samples[22 + x], 128, 2) << x;
}

}  // namespace
}  // namespace zk
