// Animated GIF files of the field: the palette its pictures fit in exactly, and a writer that
// streams one frame at a time through giflib.
//
// The picture of the field holds few colours: the cell colours saturate (TCell::MarkColor),
// the panel between and beyond the cells is white, and the agents are drawn in three colours
// of their own. TFieldPalette holds all of them, so every frame maps onto it pixel for pixel
// with no dithering and no loss; a colour outside it is an internal error, never guessed at.
//
// TGifWriter keeps one index per pixel of the frame the GIF shows so far, and writes of each
// new frame only the smallest rectangle that differs from it ("do not dispose": the rest
// stays). Its memory does not grow with the number of frames. After every frame the file is
// closed with a trailer that the next frame overwrites, so a file cut short by a failed write
// is still a valid GIF of the frames before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture/field_picture.h"
#include "platform/canvas.h"

namespace trelvash {

// --- the palette --------------------------------------------------------------------------------

/// An indexed set of at most 256 colours with an exact lookup by 0xRRGGBB.
class TGifPalette {
 public:
  static constexpr std::size_t kMaxColors = 256;

  /// The colours in the order given, each once (a repeated colour keeps its first index).
  /// Throws std::logic_error when more than kMaxColors distinct colours are given.
  explicit TGifPalette(std::span<const TColor> colors);

  /// The palette of the field's pictures: every cell colour TCell::MarkColor gives, white,
  /// and the agents' rim, body and heading colours.
  static const TGifPalette& Field();

  const std::vector<TColor>& Colors() const { return colors_; }
  std::size_t Size() const { return colors_.size(); }
  /// The index of `color` (0xRRGGBB), or -1 when the palette does not hold it.
  std::int32_t Find(TColor color) const {
    for (std::uint32_t slot = Hash(color);; slot = (slot + 1) & (kSlots - 1)) {
      if (keys_[slot] == color) return indices_[slot];
      if (keys_[slot] == kEmptyKey) return -1;
    }
  }
  /// Bits per index in the file: the smallest power of two of entries that holds the palette
  /// (1..8).
  std::int32_t BitsPerPixel() const;

 private:
  static constexpr std::uint32_t kSlots = 2 * kMaxColors;  // a power of two, half used at most
  static constexpr std::uint32_t kEmptyKey = 0xFFFFFFFFu;  // no 0xRRGGBB colour
  static std::uint32_t Hash(TColor color) { return (color * 0x9E3779B1u) >> 23; }

  std::vector<TColor> colors_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint8_t> indices_;
};

// --- where the bytes go
// ---------------------------------------------------------------------------

/// The file a GIF is written into, addressed by offset: the writer overwrites the trailer it
/// left after a frame with the next frame, and cuts the file back after a failed write.
class TGifOutput {
 public:
  virtual ~TGifOutput() = default;
  /// Writes all `size` bytes at byte `offset`. Returns false on failure; Error() says why.
  virtual bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
  /// Cuts the file to `size` bytes. Returns false on failure.
  virtual bool Truncate(std::uint64_t size) = 0;
  /// Why the latest call failed, as one line.
  virtual std::string Error() const = 0;
};

/// A GIF output on an open file descriptor of a regular file (pwrite and ftruncate). The
/// descriptor stays the caller's: it is not closed here.
class TGifFileOutput final : public TGifOutput {
 public:
  explicit TGifFileOutput(int fd) : fd_(fd) {}
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;
  bool Truncate(std::uint64_t size) override;
  std::string Error() const override;

 private:
  int fd_;
  int error_ = 0;
};

// --- the writer
// -------------------------------------------------------------------------------------

/// The frame delay of a GIF in its own unit, hundredths of a second: `delayMs` rounded to the
/// nearest hundredth, halves up (4 ms gives 0, 5 ms gives 1, 40 ms gives 4).
std::int32_t GifDelayHundredths(std::int32_t delayMs);
/// The range of delays a GIF can hold, in milliseconds.
inline constexpr std::int32_t kGifMinDelayMs = 0;
inline constexpr std::int32_t kGifMaxDelayMs = 655350;
/// The largest side of a GIF's picture, in pixels.
inline constexpr std::int32_t kGifMaxSide = 65535;

/// An animated, endlessly looping GIF of the field's picture, written frame by frame.
class TGifWriter {
 public:
  /// Starts a GIF of a width x height picture on `output` (which must outlive the writer):
  /// the header, the palette, the looping extension, `comment` as a comment extension when it
  /// is not empty, and a trailer. Every frame shows for `delayMs` milliseconds, rounded as
  /// GifDelayHundredths. Throws std::invalid_argument for a side outside 1..kGifMaxSide or a
  /// delay outside kGifMinDelayMs..kGifMaxDelayMs, std::runtime_error when a write fails (its
  /// text the reason only, as TGifOutput::Error gives it: "No space left on device").
  TGifWriter(TGifOutput& output, std::int32_t width, std::int32_t height, std::int32_t delayMs,
             const std::string& comment = {}, const TGifPalette& palette = TGifPalette::Field());
  /// Releases giflib; the file stays as the latest frame left it.
  ~TGifWriter();
  TGifWriter(const TGifWriter&) = delete;
  TGifWriter& operator=(const TGifWriter&) = delete;

  /// Adds the picture as it is composed now (what the window shows and --png writes) as the
  /// next frame: the rectangle that differs from the previous frame, or a single pixel when
  /// nothing does. Throws std::invalid_argument for a picture of another size (or an empty
  /// one), std::logic_error naming the first pixel whose colour the palette does not hold
  /// (nothing is written then), std::runtime_error when a write fails: the file is then cut
  /// back to the frames before this one, and the writer takes no more frames.
  void AddFrame(const TFieldPicture& picture);

  /// Releases giflib. The file is already complete after every frame; Close only makes sure
  /// the trailer is there. Throws std::runtime_error when that write fails.
  void Close();

  /// Frames added so far.
  std::int64_t Frames() const { return frames_; }
  /// Bytes of the file so far, the trailer included.
  std::uint64_t Bytes() const { return committed_ + 1; }
  /// True after a failed write: the writer takes no more frames.
  bool Failed() const { return failed_; }
  /// The rectangle the latest frame wrote.
  TRect LastRect() const { return lastRect_; }

 private:
  struct TGif;  // giflib's state, and the callback it writes through
  /// Maps the picture into next_; throws std::logic_error at the first colour not in the
  /// palette.
  void MapFrame(const TFieldPicture& picture);
  /// The smallest rectangle where next_ differs from shown_; empty when they are equal.
  TRect ChangedRect() const;
  /// Writes the part `rect` of next_ as a frame and closes the file after it.
  void WriteFrame(const TRect& rect);
  bool Buffer(const std::uint8_t* data, std::size_t size);
  bool Flush();
  /// Closes the file after what has been written with a trailer the next frame overwrites.
  void Commit();
  /// Marks the writer failed, cuts the file back to the latest trailer and throws
  /// std::runtime_error with the reason.
  [[noreturn]] void FailWrite();

  TGifOutput& output_;
  const TGifPalette& palette_;
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t delay_;  ///< hundredths of a second
  std::unique_ptr<TGif> gif_;
  std::vector<std::uint8_t> shown_;    ///< the index of every pixel as the GIF shows it now
  std::vector<std::uint8_t> next_;     ///< the frame being added, mapped
  std::vector<std::uint8_t> rowRgb_;   ///< one composed row
  std::vector<std::uint8_t> pending_;  ///< bytes not yet handed to the output
  std::uint64_t pendingAt_ = 0;        ///< where pending_ goes in the file
  std::uint64_t committed_ = 0;        ///< where the trailer after the latest frame sits
  bool started_ = false;               ///< a trailer has been written
  bool outputFailed_ = false;          ///< the output refused a write
  std::int64_t frames_ = 0;
  TRect lastRect_;
  bool failed_ = false;
};

}  // namespace trelvash
