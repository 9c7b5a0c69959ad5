#include "tests/support/png_read.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace trelvash::testing_support {

namespace {

// libpng reports an error by a longjmp back to the setjmp of ReadHeader or ReadImage. Those
// frames and the callbacks hold plain values only; the picture, its buffers and libpng's
// structures' owner live in ReadPng, so that the jump passes over no destructor.

// More pixels than any test writes; a damaged header cannot make the reader ask for more.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

struct TReadContext {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  char error[256] = "";
  char warning[256] = "";  // the first warning; a file read here must give none
};

TReadContext& Context(void* pointer) {
  return *static_cast<TReadContext*>(pointer);
}

void ReadBytes(png_structp png, png_bytep out, std::size_t size) {
  TReadContext& context = Context(png_get_io_ptr(png));
  if (size > context.size - context.pos) png_error(png, "the file ends early");
  std::memcpy(out, context.data + context.pos, size);
  context.pos += size;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  std::snprintf(Context(png_get_error_ptr(png)).error, sizeof TReadContext::error, "%s", message);
  png_longjmp(png, 1);
}

// Recorded, not jumped from: libpng goes on after a warning and cleans up after itself.
void OnWarning(png_structp png, png_const_charp message) {
  TReadContext& context = Context(png_get_error_ptr(png));
  if (context.warning[0] == '\0') {
    std::snprintf(context.warning, sizeof context.warning, "%s", message);
  }
}

class TLibpng {
 public:
  explicit TLibpng(TReadContext& context) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw std::runtime_error("libpng cannot start");
    }
  }
  ~TLibpng() { png_destroy_read_struct(&png_, &info_, nullptr); }
  TLibpng(const TLibpng&) = delete;
  TLibpng& operator=(const TLibpng&) = delete;

  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct THeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
};

bool ReadHeader(png_structp png, png_infop info, TReadContext* context, THeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, context, ReadBytes);
  // Strict: a damaged chunk of any kind, and every error libpng would let pass, stops it.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(png, 0);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &header->colorType,
               &header->interlace, nullptr, nullptr);
  return true;
}

bool ReadImage(png_structp png, png_infop info, const THeader* header, std::uint8_t* row,
               std::uint32_t* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 y = 0; y < header->height; ++y) {
    png_read_row(png, row, nullptr);
    std::uint32_t* out = pixels + static_cast<std::size_t>(y) * header->width;
    for (png_uint_32 x = 0; x < header->width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
      out[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
  }
  // Reads the chunks after the image data too, up to and with IEND; their texts join those
  // read before it.
  png_read_end(png, info);
  return true;
}

}  // namespace

std::uint32_t TPngPicture::At(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height) {
    throw std::out_of_range("pixel " + std::to_string(x) + "," + std::to_string(y) +
                            " outside the picture");
  }
  return pixels.at(static_cast<std::size_t>(y) * width + x);
}

bool TPngPicture::Contains(std::uint32_t color) const {
  return std::find(pixels.begin(), pixels.end(), color) != pixels.end();
}

TPngPicture ReadPng(const std::string& file) {
  TPngPicture picture;
  TReadContext context;
  context.data = reinterpret_cast<const std::uint8_t*>(file.data());
  context.size = file.size();
  if (file.size() < 8 || png_sig_cmp(context.data, 0, 8) != 0) {
    picture.error = "no PNG signature";
    return picture;
  }
  TLibpng libpng(context);

  THeader header;
  if (!ReadHeader(libpng.Png(), libpng.Info(), &context, &header)) {
    picture.error = context.error;
    return picture;
  }
  if (header.bitDepth != 8 || header.colorType != PNG_COLOR_TYPE_RGB ||
      header.interlace != PNG_INTERLACE_NONE) {
    picture.error = "not an 8-bit RGB picture without interlacing";
    return picture;
  }
  if (std::uint64_t{header.width} * header.height > kMaxPixels) {
    picture.error = "more pixels than a test picture has";
    return picture;
  }
  picture.width = header.width;
  picture.height = header.height;
  picture.pixels.assign(static_cast<std::size_t>(header.width) * header.height, 0);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(header.width) * 3);
  if (!ReadImage(libpng.Png(), libpng.Info(), &header, row.data(), picture.pixels.data())) {
    picture.error = context.error;
    return picture;
  }
  if (context.warning[0] != '\0') {
    picture.error = std::string("libpng warns: ") + context.warning;
    return picture;
  }
  if (context.pos != context.size) {
    picture.error = "data after IEND";
    return picture;
  }
  png_textp texts = nullptr;
  const int count = png_get_text(libpng.Png(), libpng.Info(), &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::size_t length = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                                       texts[i].compression == PNG_ITXT_COMPRESSION_zTXt
                                   ? texts[i].itxt_length
                                   : texts[i].text_length;
    picture.text.emplace_back(texts[i].key, std::string(texts[i].text, length));
  }
  return picture;
}

}  // namespace trelvash::testing_support
