// The PNG writer and the composing of the two layers.
#include "platform/png.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "platform/compose.h"
#include "tests/batch/png_decode.h"

namespace trelvash {
namespace {

using testing_support::DecodePng;
using testing_support::TDecodedPng;

TDecodedPng Encode(const TCanvas& canvas) {
  std::ostringstream out;
  WritePng(out, canvas);
  EXPECT_TRUE(out.good());
  return DecodePng(out.str());
}

void ExpectSamePixels(const TDecodedPng& png, const TCanvas& canvas) {
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.width, static_cast<std::uint32_t>(canvas.Width()));
  ASSERT_EQ(png.height, static_cast<std::uint32_t>(canvas.Height()));
  for (std::int32_t y = 0; y < canvas.Height(); ++y) {
    for (std::int32_t x = 0; x < canvas.Width(); ++x) {
      ASSERT_EQ(png.At(x, y), canvas.Pixel(x, y)) << "at " << x << "," << y;
    }
  }
}

TEST(PngWriter, CanvasRoundTripsExactly) {
  TCanvas canvas(7, 5);
  canvas.SetPixel(0, 0, Rgb(3, 8, 3));
  canvas.SetPixel(6, 4, clRed);
  canvas.SetPixel(3, 2, Rgb(1, 2, 254));
  canvas.Brush.Color = clGreen;
  canvas.Pen.Color = clGray;
  canvas.Rectangle(1, 1, 4, 3);
  ExpectSamePixels(Encode(canvas), canvas);
}

struct SizeCase {
  std::int32_t width;
  std::int32_t height;
};

class PngSizes : public ::testing::TestWithParam<SizeCase> {};

// Noise does not compress, so the larger sizes span several IDAT chunks and deflate blocks.
TEST_P(PngSizes, RandomPixelsRoundTrip) {
  const auto [width, height] = GetParam();
  std::mt19937 noise(static_cast<std::uint32_t>(width * 1000 + height));
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (auto& byte : rgb) byte = static_cast<std::uint8_t>(noise());
  std::ostringstream out;
  WritePng(out, width, height, rgb.data());
  const TDecodedPng png = DecodePng(out.str());
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.width, static_cast<std::uint32_t>(width));
  EXPECT_EQ(png.height, static_cast<std::uint32_t>(height));
  EXPECT_EQ(png.rgb, rgb);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngSizes,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{1, 300}, SizeCase{300, 1},
                                           SizeCase{404, 404}, SizeCase{257, 129}));

TEST(PngWriter, RefusesAnEmptyPicture) {
  std::ostringstream out;
  const std::uint8_t pixel[3] = {0, 0, 0};
  EXPECT_THROW(WritePng(out, 0, 1, pixel), std::invalid_argument);
  EXPECT_THROW(WritePng(out, 1, 0, pixel), std::invalid_argument);
  EXPECT_THROW(WritePng(out, -5, 3, pixel), std::invalid_argument);
  EXPECT_THROW(WritePng(out, TCanvas(0, 0)), std::invalid_argument);
  EXPECT_TRUE(out.str().empty());
}

// A stream that takes a fixed number of bytes and then fails, like a full disk.
class TFullDisk : public std::streambuf {
 public:
  explicit TFullDisk(std::size_t room) : room_(room) {}
  std::size_t written = 0;

 protected:
  int_type overflow(int_type c) override {
    if (written >= room_) return traits_type::eof();
    ++written;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_ - written));
    written += static_cast<std::size_t>(taken);
    return taken;
  }

 private:
  std::size_t room_;
};

TEST(PngWriter, AFailingStreamShowsInItsStateAndStopsTheWriter) {
  TFullDisk disk(100);
  std::ostream out(&disk);
  std::vector<std::uint8_t> rgb(200 * 200 * 3, 77);
  EXPECT_NO_THROW(WritePng(out, 200, 200, rgb.data()));
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(disk.written, 100u);
}

TEST(ComposeLayers, WhiteOfTheUpperLayerIsSeeThroughAndEveryOtherColourCovers) {
  TCanvas below(4, 2);
  below.Fill(Rgb(3, 8, 3));
  below.SetPixel(1, 0, clBlack);
  TCanvas above(4, 2);  // white
  above.SetPixel(0, 0, clRed);
  above.SetPixel(1, 0, Rgb(254, 255, 255));  // nearly white still covers
  above.SetPixel(2, 1, clBlack);             // black covers too

  const TCanvas composed = ComposeLayers(below, above);
  ASSERT_EQ(composed.Width(), 4);
  ASSERT_EQ(composed.Height(), 2);
  EXPECT_EQ(composed.Pixel(0, 0), clRed);
  EXPECT_EQ(composed.Pixel(1, 0), Rgb(254, 255, 255));
  EXPECT_EQ(composed.Pixel(2, 0), Rgb(3, 8, 3));
  EXPECT_EQ(composed.Pixel(3, 0), Rgb(3, 8, 3));
  EXPECT_EQ(composed.Pixel(2, 1), clBlack);
  EXPECT_EQ(composed.Pixel(0, 1), Rgb(3, 8, 3));
}

TEST(ComposeLayers, WhiteOfTheLowerLayerStaysWhite) {
  TCanvas below(2, 1);  // white, as a cell layer at cell size 1 before any mark shows
  TCanvas above(2, 1);
  above.SetPixel(1, 0, clGray);
  const TCanvas composed = ComposeLayers(below, above);
  EXPECT_EQ(composed.Pixel(0, 0), clWhite);
  EXPECT_EQ(composed.Pixel(1, 0), clGray);
}

TEST(ComposeLayers, AnUpperLayerOfAnotherSizeCoversOnlyWhereItReaches) {
  TCanvas below(3, 3);
  below.Fill(clBlack);
  TCanvas above(2, 5);
  above.Fill(clRed);
  const TCanvas composed = ComposeLayers(below, above);
  ASSERT_EQ(composed.Width(), 3);
  ASSERT_EQ(composed.Height(), 3);
  for (std::int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(composed.Pixel(0, y), clRed);
    EXPECT_EQ(composed.Pixel(1, y), clRed);
    EXPECT_EQ(composed.Pixel(2, y), clBlack);
  }
}

TEST(ComposeLayers, StreamedPictureEqualsTheComposedCanvas) {
  TCanvas below(40, 30);
  below.Brush.Color = below.Pen.Color = Rgb(30, 80, 30);
  below.Rectangle(5, 5, 25, 20);
  TCanvas above(40, 30);
  above.Brush.Color = clRed;
  above.Pen.Color = clGray;
  above.Ellipse(10, 10, 14, 14);
  above.Pen.Color = clGreen;
  above.MoveTo(12, 12);
  above.LineTo(16, 16);

  std::ostringstream out;
  WriteComposedPng(out, below, above);
  ExpectSamePixels(DecodePng(out.str()), ComposeLayers(below, above));
}

}  // namespace
}  // namespace trelvash
