/*
 * Decodes a GIF held in memory through giflib and replays its frames on one canvas. ReadGif hands
 * giflib a TInput whose position ReadBytes advances, then uses that position to find leftover
 * bytes. Colours, comments and pixels are copied into the movie, so the result does not depend on
 * giflib's memory after the decoder is closed. The canvas carries over from frame to frame, so
 * frames must be handled in file order. The first fault sets the error and returns the movie as
 * filled so far.
 */
#include "tests/support/gif_read.h"

#include <gif_lib.h>

#include <cstring>

namespace trelvash::testing_support {

namespace {

struct TInput {
  const std::string* data = nullptr;
  std::size_t pos = 0;
};

// Copies at most what is left, so pos never passes the end and the subtraction cannot wrap. A
// short count tells giflib that the data ran out.
int ReadBytes(GifFileType* gif, GifByteType* out, int size) {
  auto* input = static_cast<TInput*>(gif->UserData);
  const std::size_t left = input->data->size() - input->pos;
  const std::size_t n = std::min(left, static_cast<std::size_t>(size < 0 ? 0 : size));
  std::memcpy(out, input->data->data() + input->pos, n);
  input->pos += n;
  return static_cast<int>(n);
}

std::string ErrorText(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "giflib error " + std::to_string(code);
}

std::vector<std::uint32_t> Colors(const ColorMapObject* map) {
  std::vector<std::uint32_t> colors;
  if (map == nullptr) return colors;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    colors.push_back((std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue);
  }
  return colors;
}

}  // namespace

TGifMovie ReadGif(const std::string& file) {
  TGifMovie movie;
  TInput input{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadBytes, &error);
  if (gif == nullptr) {
    movie.error = "open: " + ErrorText(error);
    return movie;
  }
  // Closes the decoder on every return below; it is declared after the null check, so it always
  // has one to close.
  struct TClose {
    GifFileType* gif;
    ~TClose() { DGifCloseFile(gif, nullptr); }
  } closer{gif};

  if (DGifSlurp(gif) != GIF_OK) {
    movie.error = "decode: " + ErrorText(gif->Error);
    return movie;
  }
  if (input.pos != file.size()) {
    movie.error = std::to_string(file.size() - input.pos) + " bytes after the trailer";
    return movie;
  }
  movie.version = file.substr(0, 6);
  movie.width = gif->SWidth;
  movie.height = gif->SHeight;
  movie.palette = Colors(gif->SColorMap);

  const auto readExtensions = [&](int count, const ExtensionBlock* blocks) {
    for (int i = 0; i < count; ++i) {
      const ExtensionBlock& b = blocks[i];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && i + 1 < count &&
          blocks[i + 1].Function == CONTINUE_EXT_FUNC_CODE && blocks[i + 1].ByteCount == 3 &&
          blocks[i + 1].Bytes[0] == 1) {
        // The count is stored low byte first: bytes 1, 44, 1 give 44 + 256 = 300.
        movie.loopCount = blocks[i + 1].Bytes[1] | (blocks[i + 1].Bytes[2] << 8);
      } else if (b.Function == COMMENT_EXT_FUNC_CODE) {
        std::string text(reinterpret_cast<const char*>(b.Bytes), b.ByteCount);
        // giflib hands a long comment over as a comment block and its continuations.
        for (int j = i + 1; j < count && blocks[j].Function == CONTINUE_EXT_FUNC_CODE; ++j, ++i) {
          text.append(reinterpret_cast<const char*>(blocks[j].Bytes), blocks[j].ByteCount);
        }
        movie.comments.push_back(text);
      }
    }
  };
  // giflib keeps the blocks after the last image here, so their comments precede those of the
  // frames.
  readExtensions(gif->ExtensionBlockCount, gif->ExtensionBlocks);

  const std::size_t pixels = static_cast<std::size_t>(movie.width) * movie.height;
  std::vector<std::uint32_t> canvas(pixels, TGifMovie::kUnpainted);
  for (int f = 0; f < gif->ImageCount; ++f) {
    const SavedImage& image = gif->SavedImages[f];
    readExtensions(image.ExtensionBlockCount, image.ExtensionBlocks);
    TGifFrame frame;
    frame.left = image.ImageDesc.Left;
    frame.top = image.ImageDesc.Top;
    frame.width = image.ImageDesc.Width;
    frame.height = image.ImageDesc.Height;
    frame.localPalette = image.ImageDesc.ColorMap != nullptr;
    GraphicsControlBlock control{};
    if (DGifSavedExtensionToGCB(gif, f, &control) == GIF_OK) {
      bool found = false;
      for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        found = found || image.ExtensionBlocks[i].Function == GRAPHICS_EXT_FUNC_CODE;
      }
      if (found) {
        frame.delay = control.DelayTime;
        frame.disposal = control.DisposalMode;
        frame.transparent = control.TransparentColor;
      }
    }
    // Must precede the drawing, which indexes the canvas unchecked: in a picture 10 wide, left 8
    // and width 3 reach 11 and are refused.
    if (frame.width < 1 || frame.height < 1 || frame.left + frame.width > movie.width ||
        frame.top + frame.height > movie.height) {
      movie.error = "frame " + std::to_string(f) + " lies outside the picture";
      return movie;
    }
    const std::vector<std::uint32_t> colors =
        frame.localPalette ? Colors(image.ImageDesc.ColorMap) : movie.palette;
    // Kept for DISPOSE_PREVIOUS, which puts back what the frame covered.
    const std::vector<std::uint32_t> before = canvas;
    for (std::int32_t y = 0; y < frame.height; ++y) {
      for (std::int32_t x = 0; x < frame.width; ++x) {
        const int index = image.RasterBits[static_cast<std::size_t>(y) * frame.width + x];
        // Tested before the palette check, so a transparent index may lie beyond the table. At -1
        // no pixel matches, as indices start at 0.
        if (index == frame.transparent) continue;
        if (index >= static_cast<int>(colors.size())) {
          movie.error = "frame " + std::to_string(f) + ": index " + std::to_string(index) +
                        " outside the palette";
          return movie;
        }
        canvas[static_cast<std::size_t>(frame.top + y) * movie.width + frame.left + x] =
            colors[index];
      }
    }
    // Taken before disposal, which changes only what the next frame starts from.
    frame.pixels = canvas;
    // What the next frame is laid over.
    if (frame.disposal == DISPOSE_BACKGROUND || frame.disposal == DISPOSE_PREVIOUS) {
      for (std::int32_t y = frame.top; y < frame.top + frame.height; ++y) {
        for (std::int32_t x = frame.left; x < frame.left + frame.width; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * movie.width + x;
          canvas[i] = frame.disposal == DISPOSE_PREVIOUS ? before[i] : TGifMovie::kUnpainted;
        }
      }
    }
    movie.frames.push_back(std::move(frame));
  }
  return movie;
}

}  // namespace trelvash::testing_support
