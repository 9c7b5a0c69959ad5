#include "live/gif_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/atomic_file.h"

namespace trelvash {

TGifRecording::TGifRecording(TWorld& world, const TFieldPicture& picture, const std::string& path,
                             std::int32_t every, std::int32_t delayMs,
                             const TMakeOutput& makeOutput)
    : world_(world), path_(path) {
  if (picture.Empty()) throw std::runtime_error("There is no picture to record: no world");
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) Fail(std::strerror(errno));
  // A file that holds no frame is no GIF and is removed again; anything but a plain file
  // (a device, a pipe) is left alone.
  struct stat info {};
  const bool plainFile = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  const auto removeFile = [&] {
    if (plainFile) ::unlink(path_.c_str());
  };
  try {
    output_ = makeOutput ? makeOutput(fd_) : std::make_unique<TGifFileOutput>(fd_);
    gif_ = std::make_unique<TGifWriter>(*output_, picture.Width(), picture.Height(), delayMs);
    recorder_ = std::make_unique<TFrameRecorder>(
        picture, every,
        [this](const TFieldPicture& shown, std::int64_t) { gif_->AddFrame(shown); });
  } catch (const std::exception& e) {
    // Nothing of a GIF in the file: it goes.
    Release();
    removeFile();
    Fail(e.what());
  }
  world_.Attach(*recorder_);
  recorder_->Start(world_.stepCount);
  if (recorder_->Failure()) {
    const std::string reason = recorder_->FailureText();
    Release();
    removeFile();
    Fail(reason);
  }
}

TGifRecording::~TGifRecording() {
  Release();
}

void TGifRecording::AfterStep() {
  if (!recorder_) return;
  recorder_->TakeDueFrame();
  if (!recorder_->Failure()) return;
  const std::string reason = recorder_->FailureText();
  const std::int64_t frames = gif_->Frames();
  Release();
  Fail(reason + "; the GIF holds the " + std::to_string(frames) + " frames before");
}

void TGifRecording::Stop() {
  if (!recorder_) return;
  world_.Detach(*recorder_);
  recorder_.reset();
  std::string reason;
  try {
    gif_->Close();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  gif_.reset();
  output_.reset();
  if (::close(fd_) != 0 && reason.empty()) reason = std::strerror(errno);
  fd_ = -1;
  if (!reason.empty()) Fail(reason);
}

void TGifRecording::Release() {
  if (recorder_) world_.Detach(*recorder_);
  recorder_.reset();
  // The file is a whole GIF after every frame; giflib's own end is not needed.
  gif_.reset();
  output_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TGifRecording::Fail(const std::string& reason) {
  throw EFileError("Cannot write '" + path_ + "': " + reason);
}

}  // namespace trelvash
