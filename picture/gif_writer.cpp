#include "picture/gif_writer.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "model/agenten.h"
#include "model/cell_P.h"

namespace trelvash {

namespace {

// Bytes collected before they are handed to the output; a frame is written in one piece
// unless it is larger.
constexpr std::size_t kPendingBytes = 1 << 16;
constexpr std::uint8_t kTrailer = 0x3B;

std::string ColorText(TColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(color & 0xFFFFFFu));
  return text;
}

std::string GifErrorText(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "giflib error " + std::to_string(code);
}

}  // namespace

// --- the palette --------------------------------------------------------------------------------

TGifPalette::TGifPalette(std::span<const TColor> colors)
    : keys_(kSlots, kEmptyKey), indices_(kSlots, 0) {
  for (const TColor given : colors) {
    const TColor color = given & 0xFFFFFFu;
    if (Find(color) >= 0) continue;
    if (colors_.size() == kMaxColors) {
      throw std::logic_error("internal error: the picture's colours do not fit a GIF palette of " +
                             std::to_string(kMaxColors) + " entries");
    }
    std::uint32_t slot = Hash(color);
    while (keys_[slot] != kEmptyKey) slot = (slot + 1) & (kSlots - 1);
    keys_[slot] = color;
    indices_[slot] = static_cast<std::uint8_t>(colors_.size());
    colors_.push_back(color);
  }
}

const TGifPalette& TGifPalette::Field() {
  static const TGifPalette palette = [] {
    std::vector<TColor> colors;
    // The cells: a mark at or below the threshold paints as 0, so the colours of all marks
    // under any threshold are those of the marks themselves. Every channel saturates long
    // before the last mark listed here (at 85), and the colours of the extremes are added.
    constexpr std::int32_t kLastListedMark = 65535;
    for (std::int32_t mark = 0; mark <= kLastListedMark; ++mark) {
      colors.push_back(TCell::MarkColor(mark, -1));
    }
    colors.push_back(TCell::MarkColor(std::numeric_limits<std::int32_t>::max(), -1));
    colors.push_back(TCell::MarkColor(std::numeric_limits<std::int32_t>::min(), -1));
    // The canvas before anything is painted on it, and the panel beyond the cells.
    colors.push_back(clWhite);
    // The agents.
    colors.push_back(kAgentRimColor);
    colors.push_back(kAgentBodyColor);
    colors.push_back(kAgentHeadingColor);
    return TGifPalette(colors);
  }();
  return palette;
}

std::int32_t TGifPalette::BitsPerPixel() const {
  std::int32_t bits = 1;
  while ((std::size_t{1} << bits) < colors_.size()) ++bits;
  return bits;
}

// --- where the bytes go
// ---------------------------------------------------------------------------

bool TGifFileOutput::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written < 0 ? errno : ENOSPC;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool TGifFileOutput::Truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
  error_ = errno;
  return false;
}

std::string TGifFileOutput::Error() const {
  return std::strerror(error_);
}

// --- the writer
// -------------------------------------------------------------------------------------

std::int32_t GifDelayHundredths(std::int32_t delayMs) {
  if (delayMs < kGifMinDelayMs || delayMs > kGifMaxDelayMs) {
    throw std::invalid_argument("a GIF frame delay is " + std::to_string(kGifMinDelayMs) + ".." +
                                std::to_string(kGifMaxDelayMs) + " ms, not " +
                                std::to_string(delayMs));
  }
  return (delayMs + 5) / 10;
}

struct TGifWriter::TGif {
  GifFileType* file = nullptr;

  TGif() = default;
  TGif(const TGif&) = delete;
  TGif& operator=(const TGif&) = delete;
  /// Releases giflib without writing: its trailer goes nowhere.
  ~TGif() {
    if (file == nullptr) return;
    file->UserData = nullptr;
    EGifCloseFile(file, nullptr);
  }

  /// giflib's output: into the writer's buffer, or nowhere once the writer has let go.
  /// Returns the bytes taken, 0 on failure.
  static int Output(GifFileType* file, const GifByteType* data, int size) {
    auto* writer = static_cast<TGifWriter*>(file->UserData);
    if (writer == nullptr) return size;
    if (size <= 0) return 0;
    return writer->Buffer(data, static_cast<std::size_t>(size)) ? size : 0;
  }
};

TGifWriter::TGifWriter(TGifOutput& output, std::int32_t width, std::int32_t height,
                       std::int32_t delayMs, const std::string& comment, const TGifPalette& palette)
    : output_(output),
      palette_(palette),
      width_(width),
      height_(height),
      delay_(GifDelayHundredths(delayMs)),
      gif_(std::make_unique<TGif>()) {
  if (width < 1 || height < 1 || width > kGifMaxSide || height > kGifMaxSide) {
    throw std::invalid_argument("a GIF picture is 1.." + std::to_string(kGifMaxSide) +
                                " pixels on each side, not " + std::to_string(width) + " x " +
                                std::to_string(height));
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  shown_.assign(pixels, 0);
  next_.assign(pixels, 0);
  rowRgb_.assign(static_cast<std::size_t>(width) * 3, 0);
  pending_.reserve(kPendingBytes);

  int error = 0;
  gif_->file = EGifOpen(this, &TGif::Output, &error);
  if (gif_->file == nullptr) throw std::runtime_error("giflib: " + GifErrorText(error));
  EGifSetGifVersion(gif_->file, true);

  const std::int32_t bits = palette_.BitsPerPixel();
  std::vector<GifColorType> entries(std::size_t{1} << bits, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < palette_.Size(); ++i) {
    const TColor c = palette_.Colors()[i];
    entries[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                              static_cast<GifByteType>(c)};
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
  if (map == nullptr) throw std::bad_alloc();
  const int screen = EGifPutScreenDesc(gif_->file, width, height, bits, 0, map);
  GifFreeMapObject(map);
  if (screen == GIF_ERROR) FailWrite();

  // Loop for ever: the application extension NETSCAPE2.0 with a loop count of 0.
  static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_->file, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_->file, sizeof kLoopName, kLoopName) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_->file, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_->file) == GIF_ERROR) {
    FailWrite();
  }
  if (!comment.empty() && EGifPutComment(gif_->file, comment.c_str()) == GIF_ERROR) {
    FailWrite();
  }
  Commit();
}

// The trailer after the latest frame is in the file already.
TGifWriter::~TGifWriter() = default;

void TGifWriter::Close() {
  if (gif_ == nullptr || gif_->file == nullptr) return;
  if (failed_) {
    gif_.reset();
    return;
  }
  GifFileType* file = gif_->file;
  gif_->file = nullptr;
  // giflib writes its trailer where the latest one is.
  const bool closed = EGifCloseFile(file, nullptr) == GIF_OK;
  if (!closed || !Flush()) FailWrite();
}

void TGifWriter::AddFrame(const TFieldPicture& picture) {
  if (failed_ || gif_ == nullptr || gif_->file == nullptr) {
    throw std::runtime_error("the GIF takes no more frames after a failed write or its end");
  }
  if (picture.Empty() || picture.Width() != width_ || picture.Height() != height_) {
    throw std::invalid_argument("a frame of " + std::to_string(picture.Width()) + " x " +
                                std::to_string(picture.Height()) + " pixels for a GIF of " +
                                std::to_string(width_) + " x " + std::to_string(height_));
  }
  MapFrame(picture);
  TRect rect = frames_ == 0 ? TRect{0, 0, width_, height_} : ChangedRect();
  // An unchanged frame still shows for its delay: one pixel of what is there already.
  if (rect.Empty()) rect = TRect{0, 0, 1, 1};
  WriteFrame(rect);
  shown_.swap(next_);
  lastRect_ = rect;
  ++frames_;
}

void TGifWriter::MapFrame(const TFieldPicture& picture) {
  std::uint8_t* rgb = rowRgb_.data();
  for (std::int32_t y = 0; y < height_; ++y) {
    picture.ComposeRow(y, rgb);
    std::uint8_t* index = next_.data() + static_cast<std::size_t>(y) * width_;
    // Neighbouring pixels mostly share their colour: look up only a change of colour.
    TColor last = 0xFFFFFFFFu;
    std::uint8_t lastIndex = 0;
    for (std::int32_t x = 0; x < width_; ++x) {
      const std::uint8_t* p = rgb + static_cast<std::size_t>(x) * 3;
      const TColor color = Rgb(p[0], p[1], p[2]);
      if (color != last) {
        const std::int32_t found = palette_.Find(color);
        if (found < 0) {
          throw std::logic_error("internal error: the colour " + ColorText(color) + " at pixel (" +
                                 std::to_string(x) + ", " + std::to_string(y) +
                                 ") is not in the GIF palette");
        }
        last = color;
        lastIndex = static_cast<std::uint8_t>(found);
      }
      index[x] = lastIndex;
    }
  }
}

TRect TGifWriter::ChangedRect() const {
  TRect rect{width_, height_, 0, 0};
  const std::size_t w = static_cast<std::size_t>(width_);
  for (std::int32_t y = 0; y < height_; ++y) {
    const std::uint8_t* a = next_.data() + y * w;
    const std::uint8_t* b = shown_.data() + y * w;
    if (std::memcmp(a, b, w) == 0) continue;
    std::int32_t first = 0;
    while (a[first] == b[first]) ++first;
    std::int32_t last = width_ - 1;
    while (a[last] == b[last]) --last;
    rect.left = std::min(rect.left, first);
    rect.right = std::max(rect.right, last + 1);
    rect.top = std::min(rect.top, y);
    rect.bottom = y + 1;
  }
  return rect.Empty() ? TRect{} : rect;
}

void TGifWriter::WriteFrame(const TRect& rect) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay_;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t extensionSize = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_->file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionSize),
                       extension) == GIF_ERROR) {
    FailWrite();
  }
  const std::int32_t w = rect.right - rect.left;
  if (EGifPutImageDesc(gif_->file, rect.left, rect.top, w, rect.bottom - rect.top, false,
                       nullptr) == GIF_ERROR) {
    FailWrite();
  }
  for (std::int32_t y = rect.top; y < rect.bottom; ++y) {
    // giflib masks the line to the palette's bits in place, which leaves our indices as they are.
    GifPixelType* line = next_.data() + static_cast<std::size_t>(y) * width_ + rect.left;
    if (EGifPutLine(gif_->file, line, w) == GIF_ERROR) FailWrite();
  }
  Commit();
}

bool TGifWriter::Buffer(const std::uint8_t* data, std::size_t size) {
  if (failed_) return false;
  pending_.insert(pending_.end(), data, data + size);
  return pending_.size() < kPendingBytes || Flush();
}

bool TGifWriter::Flush() {
  if (pending_.empty()) return true;
  if (!output_.WriteAt(pendingAt_, pending_.data(), pending_.size())) {
    outputFailed_ = true;
    return false;
  }
  pendingAt_ += pending_.size();
  pending_.clear();
  return true;
}

void TGifWriter::Commit() {
  pending_.push_back(kTrailer);
  if (!Flush()) FailWrite();
  // The next frame starts on the trailer.
  --pendingAt_;
  committed_ = pendingAt_;
  started_ = true;
}

void TGifWriter::FailWrite() {
  // Either the output refused a write, or giflib failed on its own (memory).
  const int gifError = gif_ != nullptr && gif_->file != nullptr ? gif_->file->Error : 0;
  const std::string why = outputFailed_ || gifError == 0 ? output_.Error() : GifErrorText(gifError);
  failed_ = true;
  pending_.clear();
  // Back to the file the latest frame left: its trailer again, and nothing after it.
  if (started_) {
    output_.WriteAt(committed_, &kTrailer, 1);
    output_.Truncate(committed_ + 1);
  } else {
    output_.Truncate(0);
  }
  throw std::runtime_error(why);
}

}  // namespace trelvash
