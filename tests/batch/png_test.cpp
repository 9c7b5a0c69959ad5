// The PNG writer, the composing of the two layers, and the tests' PNG reader.
#include "platform/png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ios>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/compose.h"
#include "tests/support/case_name.h"
#include "tests/support/png_read.h"

namespace trelvash {
namespace {

using testing_support::ReadPng;
using testing_support::TPngPicture;

TPngPicture Encode(const TCanvas& canvas) {
  std::ostringstream out;
  WritePng(out, canvas);
  EXPECT_TRUE(out.good());
  return ReadPng(out.str());
}

void ExpectSamePixels(const TPngPicture& png, const TCanvas& canvas) {
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.width, static_cast<std::uint32_t>(canvas.Width()));
  ASSERT_EQ(png.height, static_cast<std::uint32_t>(canvas.Height()));
  for (std::int32_t y = 0; y < canvas.Height(); ++y) {
    for (std::int32_t x = 0; x < canvas.Width(); ++x) {
      ASSERT_EQ(png.At(x, y), canvas.Pixel(x, y)) << "at " << x << "," << y;
    }
  }
}

/// Packed RGB bytes as 0xRRGGBB words.
std::vector<std::uint32_t> Words(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    words.push_back((std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2]);
  }
  return words;
}

// The raw chunks of a file, to build and to damage files by hand.

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

/// A whole chunk: length, type, data and CRC.
std::string Chunk(std::string_view type, std::string_view data) {
  const std::string body = std::string(type) + std::string(data);
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + body + BigEndian32(Crc32(body));
}

/// The data length of the chunk that starts at `pos`.
std::size_t ChunkLength(const std::string& file, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(file.data() + pos);
  return (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
}

/// Where the first chunk of `type` starts (its length field).
std::size_t FindChunk(const std::string& file, std::string_view type) {
  for (std::size_t pos = 8; pos + 12 <= file.size(); pos += 12 + ChunkLength(file, pos)) {
    if (file.compare(pos + 4, 4, type) == 0) return pos;
  }
  ADD_FAILURE() << "no " << type << " chunk";
  return 8;
}

/// Recomputes the CRC of the chunk at `pos` after its data was changed.
void FixCrc(std::string& file, std::size_t pos) {
  const std::size_t length = ChunkLength(file, pos);
  const std::string_view body = std::string_view(file).substr(pos + 4, 4 + length);
  file.replace(pos + 8 + length, 4, BigEndian32(Crc32(body)));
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

// Noise does not compress, so the larger sizes span several IDAT chunks and deflate blocks;
// the wide odd one has rows far longer than libpng's buffers.
TEST_P(PngSizes, RandomPixelsRoundTrip) {
  const auto [width, height] = GetParam();
  std::mt19937 noise(static_cast<std::uint32_t>(width * 1000 + height));
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (auto& byte : rgb) byte = static_cast<std::uint8_t>(noise());
  std::ostringstream out;
  WritePng(out, width, height, rgb.data());
  const TPngPicture png = ReadPng(out.str());
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.width, static_cast<std::uint32_t>(width));
  EXPECT_EQ(png.height, static_cast<std::uint32_t>(height));
  EXPECT_EQ(png.pixels, Words(rgb));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngSizes,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{1, 300}, SizeCase{300, 1},
                                           SizeCase{404, 404}, SizeCase{257, 129},
                                           SizeCase{70001, 3}),
                         [](const auto& info) {
                           return testing_support::CaseName(std::to_string(info.param.width) + "x" +
                                                            std::to_string(info.param.height));
                         });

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

/// 200 x 200 noise with two text chunks: a file with every kind of chunk, several of IDAT.
struct TNoisyPicture {
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(200 * 200 * 3);
  std::vector<TPngText> text = {{"Title", "noise"}, {"Comment", std::string(300, 'c')}};
  TNoisyPicture() {
    std::mt19937 noise(11);
    for (auto& byte : rgb) byte = static_cast<std::uint8_t>(noise());
  }
  void Write(std::ostream& out) const { WritePng(out, 200, 200, rgb.data(), text); }
};

struct FailCase {
  const char* name;
  /// How many bytes the stream takes, found in the complete file.
  std::size_t (*room)(const std::string& file);
};

class PngFailingStream : public ::testing::TestWithParam<FailCase> {};

// Like a full disk: wherever the stream fails, the writer neither throws nor crashes, the
// failure shows in the stream's state, and nothing is written after it.
TEST_P(PngFailingStream, ShowsInItsStateAndStopsTheWriter) {
  const TNoisyPicture picture;
  std::ostringstream whole;
  picture.Write(whole);
  const std::size_t room = GetParam().room(whole.str());
  ASSERT_LT(room, whole.str().size());

  TFullDisk disk(room);
  std::ostream out(&disk);
  EXPECT_NO_THROW(picture.Write(out));
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(disk.written, room);
}

const FailCase kFailPoints[] = {
    {"AtOnce", [](const std::string&) -> std::size_t { return 0; }},
    {"InTheSignature", [](const std::string&) -> std::size_t { return 5; }},
    {"InTheHeader", [](const std::string&) -> std::size_t { return 8 + 10; }},
    {"InATextChunk", [](const std::string& f) { return FindChunk(f, "tEXt") + 9; }},
    {"InTheImageData", [](const std::string& f) { return FindChunk(f, "IDAT") + 5000; }},
    {"InTheEnd", [](const std::string& f) { return f.size() - 2; }},
};

INSTANTIATE_TEST_SUITE_P(Table, PngFailingStream, ::testing::ValuesIn(kFailPoints),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriter, AStreamThatFailedBeforeGetsNothing) {
  TFullDisk disk(1000000);
  std::ostream out(&disk);
  out.setstate(std::ios::failbit);
  EXPECT_NO_THROW(TNoisyPicture().Write(out));
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(disk.written, 0u);
}

TEST(PngWriter, AStreamSetToThrowThrowsItsOwnException) {
  TFullDisk disk(3000);
  std::ostream out(&disk);
  out.exceptions(std::ios::badbit);
  EXPECT_THROW(TNoisyPicture().Write(out), std::ios_base::failure);
  EXPECT_EQ(disk.written, 3000u);
}

TEST(PngWriter, WhatTheRowSourceThrowsPassesThrough) {
  std::ostringstream out;
  const auto rows = [](std::int32_t y, std::uint8_t* rgb) {
    if (y == 40) throw std::logic_error("row 40");
    std::fill(rgb, rgb + 3 * 50, std::uint8_t{9});
  };
  EXPECT_THROW(WritePng(out, 50, 60, rows), std::logic_error);
  // The same writer works again afterwards.
  std::ostringstream again;
  WritePng(again, 50, 60, [](std::int32_t, std::uint8_t* rgb) { std::fill(rgb, rgb + 150, 9); });
  const TPngPicture png = ReadPng(again.str());
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.pixels, std::vector<std::uint32_t>(50 * 60, 0x090909));
}

// --- text chunks ------------------------------------------------------------------------------

using TTextPairs = std::vector<std::pair<std::string, std::string>>;

TTextPairs Pairs(std::span<const TPngText> text) {
  TTextPairs pairs;
  for (const TPngText& t : text) pairs.emplace_back(t.key, t.value);
  return pairs;
}

/// Every byte but NUL, in order.
std::string AllBytesButNul() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Keys at the edges of what is allowed, values of any bytes, a key given twice: all kept
// as given and in order.
const std::vector<TPngText> kTexts = {
    {"Title", "Trails after 5000 steps"},
    {"Comment", AllBytesButNul()},
    {"Empty", ""},
    {std::string(79, 'k'), "longest key"},
    {"x", "shortest key"},
    {"Creation Time", "spaces inside a key"},
    {"Gr\xfc\xdf \xa1~!\xff", "Latin-1 key"},
    {"Title", "a second chunk with the same key"},
    {"Lines", "one\ntwo\r\nthree\n"},
};

struct WriterCase {
  const char* name;
  /// Writes a 3 x 2 picture of colour 0x102030 with `text`.
  void (*write)(std::ostream& out, std::span<const TPngText> text);
};

class PngText : public ::testing::TestWithParam<WriterCase> {};

// Every writer takes the text: each is a chunk of its own before the image data, in the
// given order, and the picture is unharmed.
TEST_P(PngText, RoundTripsInOrderBeforeTheImageData) {
  std::ostringstream out;
  GetParam().write(out, kTexts);
  ASSERT_TRUE(out.good());
  const std::string file = out.str();
  const TPngPicture png = ReadPng(file);
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.text, Pairs(kTexts));
  EXPECT_EQ(png.pixels, std::vector<std::uint32_t>(3 * 2, 0x102030));

  const std::size_t idat = FindChunk(file, "IDAT");
  std::size_t previous = 0;
  for (const TPngText& t : kTexts) {
    const std::size_t at = file.find(Chunk("tEXt", t.key + '\0' + t.value), previous);
    ASSERT_NE(at, std::string::npos) << "no tEXt chunk for " << t.key;
    EXPECT_LT(at, idat) << t.key;
    previous = at + 1;
  }
}

TEST_P(PngText, NoTextWritesNoTextChunk) {
  std::ostringstream out;
  GetParam().write(out, {});
  const TPngPicture png = ReadPng(out.str());
  ASSERT_EQ(png.error, "");
  EXPECT_TRUE(png.text.empty());
  EXPECT_EQ(out.str().find("tEXt"), std::string::npos);
}

const WriterCase kWriters[] = {
    {"Rows",
     [](std::ostream& out, std::span<const TPngText> text) {
       WritePng(
           out, 3, 2,
           [](std::int32_t, std::uint8_t* rgb) {
             for (int x = 0; x < 3; ++x) {
               rgb[3 * x] = 0x10, rgb[3 * x + 1] = 0x20, rgb[3 * x + 2] = 0x30;
             }
           },
           text);
     }},
    {"Buffer",
     [](std::ostream& out, std::span<const TPngText> text) {
       const std::uint8_t rgb[] = {0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30,
                                   0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30};
       WritePng(out, 3, 2, rgb, text);
     }},
    {"Canvas",
     [](std::ostream& out, std::span<const TPngText> text) {
       TCanvas canvas(3, 2);
       canvas.Fill(0x102030);
       WritePng(out, canvas, text);
     }},
    {"Composed",
     [](std::ostream& out, std::span<const TPngText> text) {
       TCanvas below(3, 2);
       below.Fill(0x102030);
       WriteComposedPng(out, below, TCanvas(3, 2), text);
     }},
};

INSTANTIATE_TEST_SUITE_P(Writers, PngText, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadTextCase {
  const char* name;
  TPngText text;
};

class PngBadText : public ::testing::TestWithParam<BadTextCase> {};

// Refused before anything is written, also when good text comes first.
TEST_P(PngBadText, IsRefusedAndNothingIsWritten) {
  const std::vector<TPngText> text = {{"Title", "fine"}, GetParam().text};
  std::ostringstream out;
  const std::uint8_t pixel[3] = {1, 2, 3};
  EXPECT_THROW(WritePng(out, 1, 1, pixel, text), std::invalid_argument);
  EXPECT_TRUE(out.str().empty());
  EXPECT_TRUE(out.good());
}

const BadTextCase kBadTexts[] = {
    {"EmptyKey", {"", "value"}},
    {"KeyOf80Bytes", {std::string(80, 'k'), "value"}},
    {"LeadingSpace", {" Title", "value"}},
    {"TrailingSpace", {"Title ", "value"}},
    {"OnlyASpace", {" ", "value"}},
    {"DoubleSpace", {"Creation  Time", "value"}},
    {"NulInKey", {std::string("Ti\0tle", 6), "value"}},
    {"ControlByteInKey", {"Ti\x01tle", "value"}},
    {"TabInKey", {"Ti\ttle", "value"}},
    {"LineBreakInKey", {"Ti\ntle", "value"}},
    {"DeleteInKey", {"Ti\x7ftle", "value"}},
    {"C1ByteInKey", {"Ti\x80tle", "value"}},
    {"NoBreakSpaceInKey", {"Ti\xa0tle", "value"}},
    {"NulInValue", {"Title", std::string("val\0ue", 6)}},
    {"NulEndingValue", {"Title", std::string("value\0", 6)}},
};

INSTANTIATE_TEST_SUITE_P(Table, PngBadText, ::testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- composing the layers ---------------------------------------------------------------------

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
  ExpectSamePixels(ReadPng(out.str()), ComposeLayers(below, above));
}

// --- the tests' PNG reader --------------------------------------------------------------------
// It must see every kind of damage, or the writer's tests above would pass on broken files.

/// A good file: 9 x 7 noise, so that the image data spans many bytes.
std::string GoodFile() {
  std::mt19937 noise(5);
  std::vector<std::uint8_t> rgb(9 * 7 * 3);
  for (auto& byte : rgb) byte = static_cast<std::uint8_t>(noise());
  std::ostringstream out;
  WritePng(out, 9, 7, rgb.data());
  return out.str();
}

TEST(PngReader, ReadsTheTextChunksInTheOrderOfTheFile) {
  // Chunks put in by hand beside what the writer wrote: one ahead of the image data, one
  // after it, with a byte above 127 and a line break in the values.
  std::string file = GoodFile();
  file.insert(FindChunk(file, "IDAT"), Chunk("tEXt", std::string("First\0caf\xe9", 10)));
  file.insert(FindChunk(file, "IEND"), Chunk("tEXt", std::string("Second\0a\nb", 10)));
  const TPngPicture png = ReadPng(file);
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.text, (std::vector<std::pair<std::string, std::string>>{{"First", "caf\xe9"},
                                                                        {"Second", "a\nb"}}));
}

struct DamageCase {
  const char* name;
  void (*damage)(std::string& file);
  const char* error;  ///< a part of the reader's message, or "" when libpng words it
};

class PngReaderDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PngReaderDamage, IsReportedAndNothingCrashes) {
  std::string file = GoodFile();
  ASSERT_EQ(ReadPng(file).error, "");
  GetParam().damage(file);
  TPngPicture png;
  ASSERT_NO_THROW(png = ReadPng(file));
  EXPECT_NE(png.error, "");
  EXPECT_NE(png.error.find(GetParam().error), std::string::npos) << png.error;
}

const DamageCase kDamages[] = {
    {"Empty", [](std::string& f) { f.clear(); }, "no PNG signature"},
    {"NotAPng", [](std::string& f) { f = "GIF89a and some more bytes"; }, "no PNG signature"},
    {"OnlyTheSignature", [](std::string& f) { f.resize(8); }, "ends early"},
    {"CutInTheHeader", [](std::string& f) { f.resize(8 + 12); }, "ends early"},
    {"CutInTheImageData", [](std::string& f) { f.resize(FindChunk(f, "IDAT") + 8 + 10); },
     "ends early"},
    {"NoEnd", [](std::string& f) { f.resize(f.size() - 12); }, "ends early"},
    {"BytesAfterTheEnd", [](std::string& f) { f += "x"; }, "data after IEND"},
    {"HeaderByteChanged", [](std::string& f) { f[8 + 8 + 3] ^= 1; }, ""},
    {"ImageCrcChanged",
     [](std::string& f) {
       const std::size_t idat = FindChunk(f, "IDAT");
       f[idat + 8 + ChunkLength(f, idat)] ^= 1;
     },
     ""},
    // Noise is stored, not compressed: only the image data's own checksum shows this.
    {"ImageByteChangedWithItsCrc",
     [](std::string& f) {
       const std::size_t idat = FindChunk(f, "IDAT");
       f[idat + 8 + ChunkLength(f, idat) / 2] ^= 0x10;
       FixCrc(f, idat);
     },
     ""},
    {"ImageDataCutWithItsCrc",
     [](std::string& f) {
       const std::size_t idat = FindChunk(f, "IDAT");
       const std::size_t length = ChunkLength(f, idat) - 8;
       f.erase(idat + 8 + length, 8);
       f.replace(idat, 4, BigEndian32(static_cast<std::uint32_t>(length)));
       FixCrc(f, idat);
     },
     ""},
    {"GreyInsteadOfRgb",
     [](std::string& f) {
       f[8 + 8 + 9] = 0;  // colour type
       FixCrc(f, 8);
     },
     "not an 8-bit RGB picture"},
    {"TextChunkDamaged",
     [](std::string& f) {
       std::string text = Chunk("tEXt", std::string("Key\0value", 9));
       text[10] ^= 1;
       f.insert(FindChunk(f, "IDAT"), text);
     },
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, PngReaderDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvash
