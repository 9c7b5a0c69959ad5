// Recording what a live world's picture shows as an animated GIF (the window's Ctrl+G): a
// frame when the recording starts and one every N steps, each written to the file as it
// comes.
//
// The file is a valid GIF after every frame (picture/gif_writer.h), so when a write fails the
// recording ends and the file keeps the frames before. A recording belongs to one world: a
// new setup ends it. The live world starts, feeds and ends it (live_world.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/world.h"
#include "picture/field_picture.h"
#include "picture/frame_recorder.h"
#include "picture/gif_writer.h"

namespace trelvash {

class TGifRecording {
 public:
  /// Makes the output the GIF is written through, on the open file descriptor of its file
  /// (which the recording closes). The default writes to the file; tests put one here that
  /// fails as a full disk does.
  using TMakeOutput = std::function<std::unique_ptr<TGifOutput>(int fd)>;

  /// Starts recording `picture` of `world` into `path`, a file made or emptied: the picture
  /// as it stands is the first frame, and then one is taken every `every` steps. Throws
  /// EFileError ("Cannot write '<path>': <reason>") when the file cannot be made or its first
  /// frame not written; no file is left then (a file that was there is emptied).
  TGifRecording(TWorld& world, const TFieldPicture& picture, const std::string& path,
                std::int32_t every, std::int32_t delayMs, const TMakeOutput& makeOutput = {});
  /// Ends the recording (see Stop), reporting nothing.
  ~TGifRecording();
  TGifRecording(const TGifRecording&) = delete;
  TGifRecording& operator=(const TGifRecording&) = delete;

  /// After a step, once the panel shows it: the frame that fell due, if one did. Throws
  /// EFileError when a write fails; the recording has then ended, and the file holds the
  /// frames before.
  void AfterStep();
  /// Ends the recording: no more frames, the file closed. Throws EFileError when closing it
  /// fails. A second call does nothing.
  void Stop();

  /// Whether frames are still taken: false once a new setup or Stop ended the recording.
  bool Recording() const { return recorder_ && recorder_->Recording(); }
  std::int64_t Frames() const { return gif_ ? gif_->Frames() : 0; }
  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] void Fail(const std::string& reason);
  void Release();

  TWorld& world_;
  std::string path_;
  int fd_ = -1;
  std::unique_ptr<TGifOutput> output_;
  std::unique_ptr<TGifWriter> gif_;
  std::unique_ptr<TFrameRecorder> recorder_;
};

}  // namespace trelvash
