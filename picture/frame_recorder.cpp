#include "picture/frame_recorder.h"

#include <stdexcept>
#include <utility>

namespace trelvash {

TFrameRecorder::TFrameRecorder(const TFieldPicture& picture, std::int32_t every, TTakeFrame take)
    : picture_(picture), every_(every), take_(std::move(take)) {
  if (every < 1) {
    throw std::invalid_argument("a frame every " + std::to_string(every) +
                                " steps: it must be at least 1");
  }
}

void TFrameRecorder::Start(std::int64_t steps) {
  recording_ = true;
  due_ = false;
  steps_ = steps;
  sinceFrame_ = 0;
  frames_ = 0;
  latestSteps_ = -1;
  failure_ = nullptr;
  failureText_.clear();
  Take();
}

bool TFrameRecorder::TakeDueFrame() {
  if (!due_) return false;
  due_ = false;
  if (recording_) Take();
  return true;
}

void TFrameRecorder::Finish() {
  TakeDueFrame();
  if (recording_ && latestSteps_ != steps_) Take();
}

void TFrameRecorder::FieldCreated(const TWorld&) {
  Stop();
}

void TFrameRecorder::WorldReleased(const TWorld&) {
  Stop();
}

void TFrameRecorder::Observe(const TWorld&, const RunParams&, std::int32_t) {
  if (!recording_) return;
  // The step under way: once it is done the world has done one more, and the picture,
  // painted just now, shows it as it will stand then.
  ++steps_;
  if (++sinceFrame_ < every_) return;
  sinceFrame_ = 0;
  due_ = true;
}

void TFrameRecorder::Take() {
  try {
    take_(picture_, steps_);
    ++frames_;
    latestSteps_ = steps_;
  } catch (const std::exception& e) {
    failure_ = std::current_exception();
    failureText_ = e.what();
    recording_ = false;
  }
}

}  // namespace trelvash
