// Frames of the field's picture at a steady pace: one when the recording starts and one
// every N steps after it, for an animated GIF, a folder of PNG files or anything else that
// takes pictures.
//
// The recorder is an observer of the world. At a step's observation point the picture has
// just been painted (it is attached before the recorder, so it is called first), and what it
// shows there is what the window shows and --png writes once the step is done: so the frame
// taken at the observation point of the k-th step after the start shows the world after k
// steps.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "model/world.h"
#include "picture/field_picture.h"

namespace trelvash {

class TFrameRecorder final : public TWorldObserver {
 public:
  /// Takes one frame: the picture, and the steps the world had done when it showed that (its
  /// step count as it will stand after the current step, counted on past 2^31).
  using TTakeFrame = std::function<void(const TFieldPicture& picture, std::int64_t steps)>;

  /// Frames of `picture` every `every` steps (at least 1), handed to `take`. The picture must
  /// outlive the recorder and be attached to the world before it.
  TFrameRecorder(const TFieldPicture& picture, std::int32_t every, TTakeFrame take);

  /// Takes the picture as it stands as the first frame, `steps` being the world's step count
  /// now, and then a frame every `every` steps. A recording under way starts over.
  void Start(std::int64_t steps);
  /// Takes no more frames.
  void Stop() { recording_ = false; }
  /// After the last step of a run: a frame of the picture as it stands, unless the latest
  /// frame shows it already. Nothing when not recording.
  void Finish();

  bool Recording() const { return recording_; }
  std::int32_t Every() const { return every_; }
  /// Frames taken since the latest Start.
  std::int64_t Frames() const { return frames_; }
  /// The steps of the latest frame.
  std::int64_t LatestSteps() const { return latestSteps_; }

  /// What `take` threw, if it threw: the recording has then stopped. Cleared by Start.
  std::exception_ptr Failure() const { return failure_; }
  /// The failure's message, empty when there is none.
  const std::string& FailureText() const { return failureText_; }

  // --- TWorldObserver ----------------------------------------------------------------------
  /// A new setup ends the recording.
  void FieldCreated(const TWorld& world) override;
  /// Counts the step and takes a frame every `every` steps.
  void Observe(const TWorld& world, const RunParams& params, std::int32_t markedCount) override;
  /// A released world ends the recording.
  void WorldReleased(const TWorld& world) override;

 private:
  void Take();

  const TFieldPicture& picture_;
  std::int32_t every_;
  TTakeFrame take_;
  bool recording_ = false;
  std::int64_t steps_ = 0;       ///< the world's steps as the picture shows them
  std::int32_t sinceFrame_ = 0;  ///< steps since the latest frame
  std::int64_t frames_ = 0;
  std::int64_t latestSteps_ = -1;
  std::exception_ptr failure_;
  std::string failureText_;
};

}  // namespace trelvash
