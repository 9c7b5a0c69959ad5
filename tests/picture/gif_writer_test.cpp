// Animated GIF files of the field: the palette every picture fits in exactly, the writer's
// frames decoded again and laid over each other as a viewer does, their rectangles and
// delays, and a file cut short by a failed write.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/world.h"
#include "picture/field_picture.h"
#include "picture/gif_writer.h"
#include "tests/support/case_name.h"
#include "tests/support/field_pixels.h"
#include "tests/support/gif_read.h"

namespace trelvash {
namespace {

using testing_support::ComposedPixels;
using testing_support::ReadGif;
using testing_support::TGifFrame;
using testing_support::TGifMovie;

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// --- the palette --------------------------------------------------------------------------------

class FieldPaletteAtThreshold : public ::testing::TestWithParam<std::int32_t> {};

// Every mark the field can show maps onto the palette, to exactly its own colour.
TEST_P(FieldPaletteAtThreshold, MapsEveryMarkExactly) {
  const TGifPalette& palette = TGifPalette::Field();
  const std::int32_t threshold = GetParam();
  std::vector<std::int32_t> marks;
  for (std::int32_t mark = 0; mark <= 300; ++mark) marks.push_back(mark);
  for (const std::int32_t mark : {-1, -300, 65536, 1000000, kInt32Max, kInt32Min}) {
    marks.push_back(mark);
  }
  for (const std::int32_t mark : marks) {
    const TColor color = TCell::MarkColor(mark, threshold);
    const std::int32_t index = palette.Find(color);
    ASSERT_GE(index, 0) << "mark " << mark;
    EXPECT_EQ(palette.Colors()[static_cast<std::size_t>(index)], color) << "mark " << mark;
  }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, FieldPaletteAtThreshold, ::testing::Values(0, 3, 100),
                         testing_support::ByCase());

TEST(FieldPalette, HoldsTheAgentsAndWhiteAndFitsAGifPalette) {
  const TGifPalette& palette = TGifPalette::Field();
  // Should a change to the colours ever need more than a GIF can index, this fails here
  // (and the palette refuses to be made) rather than any picture being dithered.
  ASSERT_LE(palette.Size(), TGifPalette::kMaxColors);
  for (const TColor color : {clWhite, kAgentRimColor, kAgentBodyColor, kAgentHeadingColor}) {
    EXPECT_GE(palette.Find(color), 0) << std::hex << color;
  }
  // The cell colours saturate at mark 85: 86 shades from black to white, and three agent
  // colours, which no shade matches.
  EXPECT_EQ(palette.Size(), 89u);
  EXPECT_EQ(palette.BitsPerPixel(), 7);
  // Each colour once.
  std::vector<TColor> sorted = palette.Colors();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(GifPalette, FindsWhatItHoldsAndNothingElse) {
  const std::vector<TColor> colors = {0x000000, 0xFFFFFF, 0x123456, 0x000000, 0xFF0000};
  const TGifPalette palette(colors);
  ASSERT_EQ(palette.Size(), 4u);  // the repeated black keeps its first index
  EXPECT_EQ(palette.Find(0x000000), 0);
  EXPECT_EQ(palette.Find(0xFFFFFF), 1);
  EXPECT_EQ(palette.Find(0x123456), 2);
  EXPECT_EQ(palette.Find(0xFF0000), 3);
  EXPECT_EQ(palette.Find(0x123457), -1);
  EXPECT_EQ(palette.Find(0xFF000000u), -1);
}

TEST(GifPalette, RefusesMoreColoursThanAGifCanIndex) {
  std::vector<TColor> colors;
  for (TColor c = 0; c < 256; ++c) colors.push_back(c * 0x010101u);
  const TGifPalette full(colors);
  EXPECT_EQ(full.Size(), 256u);
  EXPECT_EQ(full.BitsPerPixel(), 8);
  for (TColor c = 0; c < 256; ++c) EXPECT_EQ(full.Find(c * 0x010101u), static_cast<int>(c));
  colors.push_back(0x123456);
  EXPECT_THROW(TGifPalette{colors}, std::logic_error);
}

TEST(GifPalette, BitsPerPixelIsTheSmallestPowerOfTwoThatHoldsIt) {
  const std::pair<std::size_t, std::int32_t> cases[] = {{1, 1}, {2, 1},  {3, 2},   {4, 2},
                                                        {5, 3}, {89, 7}, {128, 7}, {129, 8}};
  for (const auto& [size, bits] : cases) {
    std::vector<TColor> colors;
    for (TColor c = 0; c < size; ++c) colors.push_back(c);
    EXPECT_EQ(TGifPalette(colors).BitsPerPixel(), bits) << size;
  }
}

// --- delays -------------------------------------------------------------------------------------

TEST(GifDelay, RoundsMillisecondsToTheNearestHundredthHalvesUp) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0},  {4, 0},      {5, 1},          {14, 1},         {15, 2},
      {40, 4}, {1000, 100}, {655344, 65534}, {655345, 65535}, {655350, 65535}};
  for (const auto& [ms, hundredths] : cases) EXPECT_EQ(GifDelayHundredths(ms), hundredths) << ms;
  EXPECT_THROW(GifDelayHundredths(-1), std::invalid_argument);
  EXPECT_THROW(GifDelayHundredths(655351), std::invalid_argument);
}

// --- the writer
// -----------------------------------------------------------------------------------

/// A GIF output in memory that can be told to fail once it holds a given number of bytes,
/// as a full disk does.
class TMemoryOutput final : public TGifOutput {
 public:
  explicit TMemoryOutput(std::size_t limit = std::numeric_limits<std::size_t>::max())
      : limit_(limit) {}
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    ++writes;
    if (offset > bytes.size()) return false;  // a hole would be a fault of the writer
    const std::size_t end = static_cast<std::size_t>(offset) + size;
    const std::size_t room = std::min(end, limit_);
    if (room > bytes.size()) bytes.resize(room);
    if (room > offset) std::copy(data, data + (room - offset), bytes.begin() + offset);
    return end <= limit_;
  }
  bool Truncate(std::uint64_t size) override {
    bytes.resize(static_cast<std::size_t>(size));
    return true;
  }
  std::string Error() const override { return "No space left on device"; }

  std::string Text() const { return std::string(bytes.begin(), bytes.end()); }

  std::vector<std::uint8_t> bytes;
  int writes = 0;

 private:
  std::size_t limit_;
};

/// The smallest rectangle where two pictures differ; empty when they do not.
TRect Difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                 std::int32_t width, std::int32_t height) {
  TRect r{width, height, 0, 0};
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      if (a[i] == b[i]) continue;
      r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
           std::max(r.bottom, y + 1)};
    }
  }
  return r.Empty() ? TRect{} : r;
}

struct PicturedWorld {
  PicturedWorld(std::int32_t cellSize, std::int32_t agents, std::int32_t width,
                std::int32_t height) {
    world.Attach(picture);
    world.seed = 20240601;
    world.NewSetup(cellSize, agents, width, height);
  }
  TWorld world;
  TFieldPicture picture;
};

struct WorldCase {
  std::int32_t cellSize;
  std::int32_t agents;
  std::int32_t width;
  std::int32_t height;
  std::int32_t every;  ///< steps between frames
  bool diffuse;
};

class GifOfAWorld : public ::testing::TestWithParam<WorldCase> {};

// Each frame, laid over the ones before it, is the picture as it stood when the frame was
// added, pixel for pixel, and writes exactly the rectangle that changed.
TEST_P(GifOfAWorld, EveryFrameIsThePictureAndWritesOnlyWhatChanged) {
  const WorldCase c = GetParam();
  PicturedWorld w(c.cellSize, c.agents, c.width, c.height);
  RunParams params;
  params.diffuseOn = c.diffuse;
  TMemoryOutput output;
  TGifWriter gif(output, w.picture.Width(), w.picture.Height(), 40, "a comment");
  std::vector<std::vector<std::uint32_t>> expected;
  for (int frame = 0; frame < 12; ++frame) {
    if (frame > 0) {
      for (int s = 0; s < c.every; ++s) w.world.DoStep(params);
    }
    gif.AddFrame(w.picture);
    expected.push_back(ComposedPixels(w.picture));
  }
  gif.Close();

  const TGifMovie movie = ReadGif(output.Text());
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(movie.version, "GIF89a");
  EXPECT_EQ(movie.width, c.width);
  EXPECT_EQ(movie.height, c.height);
  EXPECT_EQ(movie.loopCount, 0);  // for ever
  EXPECT_EQ(movie.comments, std::vector<std::string>{"a comment"});
  ASSERT_EQ(movie.frames.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const TGifFrame& f = movie.frames[k];
    EXPECT_EQ(f.delay, 4) << k;
    EXPECT_EQ(f.disposal, 1) << k;  // do not dispose
    EXPECT_EQ(f.transparent, -1) << k;
    EXPECT_FALSE(f.localPalette) << k;
    ASSERT_TRUE(f.pixels == expected[k]) << "frame " << k;
    const TRect written{f.left, f.top, f.left + f.width, f.top + f.height};
    if (k == 0) {
      EXPECT_EQ(written, (TRect{0, 0, c.width, c.height}));
    } else {
      const TRect changed = Difference(expected[k - 1], expected[k], c.width, c.height);
      EXPECT_EQ(written, (changed.Empty() ? TRect{0, 0, 1, 1} : changed)) << "frame " << k;
    }
  }
  EXPECT_EQ(gif.Frames(), 12);
  EXPECT_EQ(gif.Bytes(), output.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, GifOfAWorld,
    ::testing::Values(WorldCase{7, 30, 140, 105, 3, true},  // agents drawn over marks
                      WorldCase{1, 25, 90, 70, 1, true},    // every cell its own pixel
                      WorldCase{1, 25, 90, 70, 5, false},
                      WorldCase{5, 0, 61, 43, 2, false},  // white beyond the cells
                      WorldCase{10, 1, 6, 6, 1, true}),   // the smallest panel
    [](const auto& info) {
      return "cell" + std::to_string(info.param.cellSize) + "_every" +
             std::to_string(info.param.every) + (info.param.diffuse ? "_diffusion" : "");
    });

TEST(GifWriter, AFrameWithoutChangeIsOnePixelThatStillShowsForItsDelay) {
  PicturedWorld w(7, 5, 70, 70);
  TMemoryOutput output;
  TGifWriter gif(output, 70, 70, 1230);
  gif.AddFrame(w.picture);
  gif.AddFrame(w.picture);
  EXPECT_EQ(gif.LastRect(), (TRect{0, 0, 1, 1}));
  gif.Close();
  const TGifMovie movie = ReadGif(output.Text());
  ASSERT_EQ(movie.error, "");
  ASSERT_EQ(movie.frames.size(), 2u);
  EXPECT_EQ(movie.frames[1].width * movie.frames[1].height, 1);
  EXPECT_EQ(movie.frames[1].delay, 123);
  EXPECT_EQ(movie.frames[1].pixels, movie.frames[0].pixels);
}

TEST(GifWriter, OneChangedPixelIsAOnePixelFrameWhereItChanged) {
  PicturedWorld w(1, 0, 40, 30);
  TMemoryOutput output;
  TGifWriter gif(output, 40, 30, 40);
  gif.AddFrame(w.picture);
  w.world.cells.marks.At(17, 23) = 255;
  w.picture.DrawCell(w.world, 17, 23, 0);
  gif.AddFrame(w.picture);
  EXPECT_EQ(gif.LastRect(), (TRect{17, 23, 18, 24}));
  gif.Close();
  const TGifMovie movie = ReadGif(output.Text());
  ASSERT_EQ(movie.error, "");
  ASSERT_EQ(movie.frames.size(), 2u);
  EXPECT_EQ(movie.frames[1].pixels[23 * 40 + 17], clWhite);
  EXPECT_EQ(movie.frames[1].pixels[23 * 40 + 16], TCell::MarkColor(1, 0));
}

TEST(GifWriter, AColourOutsideThePaletteIsAnInternalErrorAndWritesNothing) {
  PicturedWorld w(7, 0, 70, 70);
  TMemoryOutput output;
  TGifWriter gif(output, 70, 70, 40);
  gif.AddFrame(w.picture);
  const std::vector<std::uint8_t> before = output.bytes;
  w.picture.CellLayer().SetPixel(12, 34, Rgb(1, 2, 3));
  try {
    gif.AddFrame(w.picture);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("internal error"), std::string::npos) << what;
    EXPECT_NE(what.find("#010203"), std::string::npos) << what;
    EXPECT_NE(what.find("(12, 34)"), std::string::npos) << what;
  }
  EXPECT_EQ(output.bytes, before);
  EXPECT_FALSE(gif.Failed());
  EXPECT_EQ(gif.Frames(), 1);
  // The picture mended, the writer goes on.
  w.picture.CellLayer().SetPixel(12, 34, clWhite);
  gif.AddFrame(w.picture);
  gif.Close();
  const TGifMovie movie = ReadGif(output.Text());
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(movie.frames.size(), 2u);
}

TEST(GifWriter, RefusesPicturesItCannotHold) {
  TMemoryOutput output;
  EXPECT_THROW(TGifWriter(output, 0, 5, 40), std::invalid_argument);
  EXPECT_THROW(TGifWriter(output, 5, 65536, 40), std::invalid_argument);
  EXPECT_THROW(TGifWriter(output, 5, 5, -1), std::invalid_argument);
  EXPECT_THROW(TGifWriter(output, 5, 5, 655351), std::invalid_argument);
  EXPECT_TRUE(output.bytes.empty());
  TGifWriter gif(output, 70, 71, 40);
  PicturedWorld w(7, 0, 70, 70);
  EXPECT_THROW(gif.AddFrame(w.picture), std::invalid_argument);
  EXPECT_THROW(gif.AddFrame(TFieldPicture()), std::invalid_argument);
}

class WriteFailure : public ::testing::TestWithParam<std::size_t> {};

// Whenever the output stops taking bytes, the writer says so, takes no more frames, and
// leaves a valid GIF of every frame it finished before.
TEST_P(WriteFailure, LeavesAValidGifOfTheFramesBefore) {
  PicturedWorld w(7, 20, 140, 140);
  // The same frames written without a limit, to know where each ends.
  std::vector<std::vector<std::uint32_t>> expected;
  std::vector<std::uint64_t> endOf;  // the file's size after each frame
  {
    PicturedWorld twin(7, 20, 140, 140);
    TMemoryOutput output;
    TGifWriter gif(output, 140, 140, 40);
    for (int k = 0; k < 6; ++k) {
      if (k > 0) twin.world.DoStep(RunParams{});
      gif.AddFrame(twin.picture);
      expected.push_back(ComposedPixels(twin.picture));
      endOf.push_back(output.bytes.size());
    }
  }
  std::vector<std::uint8_t> header;  // the file before any frame
  {
    TMemoryOutput output;
    TGifWriter gif(output, 140, 140, 40);
    header = output.bytes;
  }
  const std::size_t limit = GetParam();
  TMemoryOutput output(limit);
  std::size_t done = 0;  // frames finished
  std::string error;
  try {
    TGifWriter gif(output, 140, 140, 40);
    for (int k = 0; k < 6; ++k) {
      if (k > 0) w.world.DoStep(RunParams{});
      gif.AddFrame(w.picture);
      ++done;
    }
    gif.Close();
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  // The failure comes exactly where the frames outgrow the limit.
  const std::size_t fit =
      static_cast<std::size_t>(std::upper_bound(endOf.begin(), endOf.end(), limit) - endOf.begin());
  EXPECT_EQ(done, fit);
  if (fit == endOf.size()) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  }
  if (limit < header.size()) {
    // Not even the header fitted: nothing is left.
    EXPECT_TRUE(output.bytes.empty());
    return;
  }
  if (fit == 0) {
    // The header and its trailer: a GIF without frames, which giflib does not read.
    EXPECT_EQ(output.bytes, header);
    return;
  }
  const TGifMovie movie = ReadGif(output.Text());
  ASSERT_EQ(movie.error, "") << "limit " << limit;
  ASSERT_EQ(movie.frames.size(), fit);
  for (std::size_t k = 0; k < fit; ++k) EXPECT_TRUE(movie.frames[k].pixels == expected[k]) << k;
}

// Limits inside the header, inside the first frame (whose file is the header alone), inside
// later frames, and beyond the end.
INSTANTIATE_TEST_SUITE_P(Limits, WriteFailure,
                         ::testing::Values(0, 10, 300, 500, 900, 2000, 3000, 6000, 9000, 1 << 20),
                         testing_support::ByCase());

TEST(GifWriter, AfterAFailedWriteItTakesNoMoreFrames) {
  PicturedWorld w(7, 20, 140, 140);
  TMemoryOutput probe;
  TGifWriter(probe, 140, 140, 40).AddFrame(w.picture);
  // Room for the first frame, not for the second.
  TMemoryOutput output(probe.bytes.size() + 10);
  TGifWriter gif(output, 140, 140, 40);
  gif.AddFrame(w.picture);
  w.world.DoStep(RunParams{});
  EXPECT_THROW(gif.AddFrame(w.picture), std::runtime_error);
  EXPECT_TRUE(gif.Failed());
  const std::vector<std::uint8_t> after = output.bytes;
  EXPECT_THROW(gif.AddFrame(w.picture), std::runtime_error);
  gif.Close();
  EXPECT_EQ(output.bytes, after);
  EXPECT_EQ(output.bytes, probe.bytes);
  const TGifMovie movie = ReadGif(output.Text());
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(movie.frames.size(), 1u);
}

TEST(GifWriter, AFullDeviceIsReportedWithTheSystemsReason) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  TGifFileOutput output(fd);
  try {
    TGifWriter gif(output, 10, 10, 40);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  ::close(fd);
}

TEST(GifWriter, AFileOutputOverwritesTheTrailerWithTheNextFrame) {
  char name[] = "/tmp/trelvash-gif-test-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  PicturedWorld w(7, 10, 70, 70);
  TGifFileOutput output(fd);
  TGifWriter gif(output, 70, 70, 40);
  for (int k = 0; k < 3; ++k) {
    if (k > 0) w.world.DoStep(RunParams{});
    gif.AddFrame(w.picture);
    // After every frame the file is a whole GIF of the frames so far.
    std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    ASSERT_EQ(::pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    const TGifMovie movie = ReadGif(text);
    ASSERT_EQ(movie.error, "") << k;
    EXPECT_EQ(movie.frames.size(), static_cast<std::size_t>(k + 1));
    EXPECT_EQ(movie.frames.back().pixels, ComposedPixels(w.picture));
  }
  gif.Close();
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(gif.Bytes()));
  ::close(fd);
  ::unlink(name);
}

}  // namespace
}  // namespace trelvash
