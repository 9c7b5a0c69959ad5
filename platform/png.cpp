#include "platform/png.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvash {

namespace {

// libpng reports an error by a longjmp back to the setjmp in WriteImage. A longjmp must not
// pass over anything with a destructor to run, so everything that has one (the row buffer,
// the text records, the owner of libpng's structures, an exception caught from the stream)
// lives in WritePng, outside that frame, and the callbacks libpng calls hold plain values
// only when they leave by longjmp.

constexpr std::size_t kMaxKeyBytes = 79;

// What the callbacks share with the writer.
struct TWriteContext {
  std::ostream* out = nullptr;
  bool streamFailed = false;
  std::exception_ptr streamError;  // what a stream set to throw threw
  char message[256] = "";          // libpng's last error message
};

TWriteContext& Context(void* pointer) {
  return *static_cast<TWriteContext*>(pointer);
}

void WriteBytes(png_structp png, png_bytep data, std::size_t size) {
  TWriteContext& context = Context(png_get_io_ptr(png));
  try {
    context.out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    context.streamFailed = !*context.out;
  } catch (...) {
    context.streamError = std::current_exception();
    context.streamFailed = true;
  }
  // Outside the try block: nothing of this frame is alive when the error handler jumps.
  if (context.streamFailed) png_error(png, "the stream failed");
}

// Flushing is the caller's business, as with any other writer to a stream.
void FlushNothing(png_structp) {}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  TWriteContext& context = Context(png_get_error_ptr(png));
  std::snprintf(context.message, sizeof context.message, "%s", message);
  png_longjmp(png, 1);
}

// libpng warns of nothing in what is written here; it should not print anything either.
void OnWarning(png_structp, png_const_charp) {}

// Why `text` cannot be written, or empty when it can.
std::string TextFault(const TPngText& text) {
  const std::string& key = text.key;
  if (key.empty()) return "the key is empty";
  if (key.size() > kMaxKeyBytes) {
    return "the key is " + std::to_string(key.size()) + " bytes long, more than 79";
  }
  if (key.front() == ' ' || key.back() == ' ') return "the key starts or ends with a space";
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 32 || (c > 126 && c < 161)) {
      return "the key holds byte " + std::to_string(c) + ", which is not printable Latin-1";
    }
    if (c == ' ' && key[i - 1] == ' ') return "the key holds two spaces in a row";
  }
  if (text.value.find('\0') != std::string::npos) return "the value holds a NUL byte";
  return {};
}

void CheckTexts(std::span<const TPngText> texts) {
  if (texts.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::invalid_argument("PNG: too many text chunks");
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (const std::string fault = TextFault(texts[i]); !fault.empty()) {
      throw std::invalid_argument("PNG: text chunk " + std::to_string(i + 1) +
                                  " cannot be written: " + fault);
    }
  }
}

// Owns libpng's write structures and destroys them however the writing ends.
class TLibpng {
 public:
  explicit TLibpng(TWriteContext& context) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::runtime_error("PNG: libpng cannot start");
    }
  }
  ~TLibpng() { png_destroy_write_struct(&png_, &info_); }
  TLibpng(const TLibpng&) = delete;
  TLibpng& operator=(const TLibpng&) = delete;

  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Every libpng call of a picture, inside one setjmp. Only plain values live in this frame.
// Returns false when libpng's error handler jumped back (the stream failed or libpng
// refused); an exception from `rows` passes through, no libpng frame being below it.
bool WriteImage(png_structp png, png_infop info, TWriteContext* context, std::int32_t width,
                std::int32_t height, const TPngRowSource* rows, std::uint8_t* row, png_text* texts,
                int textCount) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, context, WriteBytes, FlushNothing);
  // The limits guard against reading huge pictures; a picture written here may be as large
  // as libpng can write.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (textCount > 0) png_set_text(png, info, texts, textCount);
  png_write_info(png, info);
  for (std::int32_t y = 0; y < height; ++y) {
    (*rows)(y, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

void WritePng(std::ostream& out, std::int32_t width, std::int32_t height, const TPngRowSource& rows,
              std::span<const TPngText> text) {
  if (width < 1 || height < 1) {
    throw std::invalid_argument("PNG: a picture needs at least one pixel, not " +
                                std::to_string(width) + " x " + std::to_string(height));
  }
  CheckTexts(text);

  // libpng copies the texts when they are set; these records only point at them.
  std::vector<png_text> records(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    records[i].compression = PNG_TEXT_COMPRESSION_NONE;
    records[i].key = const_cast<char*>(text[i].key.c_str());
    records[i].text = const_cast<char*>(text[i].value.c_str());
    records[i].text_length = text[i].value.size();
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  TWriteContext context;
  context.out = &out;
  TLibpng libpng(context);

  if (WriteImage(libpng.Png(), libpng.Info(), &context, width, height, &rows, row.data(),
                 records.data(), static_cast<int>(records.size()))) {
    return;
  }
  if (context.streamError) std::rethrow_exception(context.streamError);
  if (context.streamFailed) return;  // shows in the stream's state
  throw std::runtime_error(std::string("PNG: libpng failed: ") + context.message);
}

void WritePng(std::ostream& out, std::int32_t width, std::int32_t height, const std::uint8_t* rgb,
              std::span<const TPngText> text) {
  const std::size_t stride = static_cast<std::size_t>(width > 0 ? width : 0) * 3;
  WritePng(
      out, width, height,
      [&](std::int32_t y, std::uint8_t* dest) {
        const std::uint8_t* src = rgb + static_cast<std::size_t>(y) * stride;
        std::copy(src, src + stride, dest);
      },
      text);
}

void WritePng(std::ostream& out, const TCanvas& canvas, std::span<const TPngText> text) {
  WritePng(
      out, canvas.Width(), canvas.Height(),
      [&](std::int32_t y, std::uint8_t* dest) { canvas.RowRgb(y, dest); }, text);
}

}  // namespace trelvash
