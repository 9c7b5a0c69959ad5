#include "platform/png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvash {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflated data is handed out in IDAT chunks of at most this many bytes.
constexpr std::size_t kChunkBytes = 1 << 16;

void PutBigEndian32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

void WriteChunk(std::ostream& out, const char (&type)[5], const std::uint8_t* data,
                std::size_t size) {
  std::uint8_t head[8];
  PutBigEndian32(head, static_cast<std::uint32_t>(size));
  std::copy(type, type + 4, head + 4);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, head + 4, 4);
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  std::uint8_t tail[4];
  PutBigEndian32(tail, static_cast<std::uint32_t>(crc));
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.write(reinterpret_cast<const char*>(tail), sizeof tail);
}

// Owns a deflate stream and emits what it produces as IDAT chunks.
class TIdatWriter {
 public:
  explicit TIdatWriter(std::ostream& out) : out_(out), buffer_(kChunkBytes) {
    if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK) {
      throw std::runtime_error("PNG: cannot start the compressor");
    }
    Reset();
  }
  ~TIdatWriter() { deflateEnd(&z_); }
  TIdatWriter(const TIdatWriter&) = delete;
  TIdatWriter& operator=(const TIdatWriter&) = delete;

  /// Compresses `size` bytes; zlib counts in 32 bits, so a very wide row goes in pieces.
  void Add(const std::uint8_t* data, std::size_t size) {
    while (size > 0 && out_) {
      const std::size_t piece = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
      z_.next_in = const_cast<Bytef*>(data);
      z_.avail_in = static_cast<uInt>(piece);
      while (z_.avail_in > 0 && out_) Deflate(Z_NO_FLUSH);
      data += piece;
      size -= piece;
    }
  }

  void Finish() {
    z_.next_in = nullptr;
    z_.avail_in = 0;
    while (out_ && Deflate(Z_FINISH) != Z_STREAM_END) {
    }
    Emit();
  }

 private:
  void Reset() {
    z_.next_out = buffer_.data();
    z_.avail_out = static_cast<uInt>(buffer_.size());
  }

  int Deflate(int flush) {
    const int status = deflate(&z_, flush);
    if (status == Z_STREAM_ERROR) throw std::runtime_error("PNG: compressor failed");
    if (z_.avail_out == 0) Emit();
    return status;
  }

  void Emit() {
    const std::size_t used = buffer_.size() - z_.avail_out;
    if (used > 0) WriteChunk(out_, "IDAT", buffer_.data(), used);
    Reset();
  }

  std::ostream& out_;
  z_stream z_{};
  std::vector<std::uint8_t> buffer_;
};

void UnpackRow(const std::uint32_t* words, std::int32_t width, std::uint8_t* rgb) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint32_t w = words[x];
    rgb[0] = static_cast<std::uint8_t>(w >> 16);
    rgb[1] = static_cast<std::uint8_t>(w >> 8);
    rgb[2] = static_cast<std::uint8_t>(w);
    rgb += 3;
  }
}

}  // namespace

void WritePng(std::ostream& out, std::int32_t width, std::int32_t height,
              const TPngRowSource& rows) {
  if (width < 1 || height < 1) {
    throw std::invalid_argument("PNG: a picture needs at least one pixel, not " +
                                std::to_string(width) + " x " + std::to_string(height));
  }
  out.write(reinterpret_cast<const char*>(kSignature.data()), kSignature.size());

  std::uint8_t header[13];
  PutBigEndian32(header, static_cast<std::uint32_t>(width));
  PutBigEndian32(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;   // bits per sample
  header[9] = 2;   // truecolour RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering, every row here uses filter 0 (none)
  header[12] = 0;  // no interlace
  WriteChunk(out, "IHDR", header, sizeof header);

  // Each row is its filter byte followed by the pixels.
  std::vector<std::uint8_t> row(1 + static_cast<std::size_t>(width) * 3, 0);
  TIdatWriter idat(out);
  for (std::int32_t y = 0; y < height && out; ++y) {
    row[0] = 0;
    rows(y, row.data() + 1);
    idat.Add(row.data(), row.size());
  }
  if (!out) return;
  idat.Finish();
  WriteChunk(out, "IEND", nullptr, 0);
}

void WritePng(std::ostream& out, std::int32_t width, std::int32_t height, const std::uint8_t* rgb) {
  const std::size_t stride = static_cast<std::size_t>(width > 0 ? width : 0) * 3;
  WritePng(out, width, height, [&](std::int32_t y, std::uint8_t* dest) {
    const std::uint8_t* src = rgb + static_cast<std::size_t>(y) * stride;
    std::copy(src, src + stride, dest);
  });
}

void WritePng(std::ostream& out, const TCanvas& canvas) {
  const std::int32_t width = canvas.Width();
  WritePng(out, width, canvas.Height(), [&](std::int32_t y, std::uint8_t* dest) {
    UnpackRow(canvas.Bits() + static_cast<std::size_t>(y) * width, width, dest);
  });
}

}  // namespace trelvash
