// Frames of the field's picture at a steady pace: one when the recording starts and one
// every N steps after it, for an animated GIF, a folder of PNG files or anything else that
// takes pictures.
//
// The recorder is an observer of the world: it counts the steps at their observation points,
// where the picture is painted, and a frame falls due at every N-th. The picture then shows
// what the window shows and --png writes once the step is done, and stays so until the next
// step's observation point but for what is done to it between steps: a mark erased with the
// mouse, or by a replayed session, repaints its cell at once (TWorld::SetMark). So the frame is
// taken between steps, when whoever drives the world asks for it (TakeDueFrame) once those changes
// are made: after DoStep in a plain run, before the next step's DoStep in a replay. Frame k
// after the start then shows the world as it stands after k * N steps.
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
  void Stop() {
    recording_ = false;
    due_ = false;
  }
  /// Between steps: takes the frame that fell due at the latest step, if one did. Returns
  /// whether it took one.
  bool TakeDueFrame();
  /// After the last step of a run: the frame due, if any, or else a frame of the picture as
  /// it stands, unless the latest frame shows it already. Nothing when not recording.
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
  /// Counts the step; a frame falls due every `every` steps.
  void Observe(const TWorld& world, const RunParams& params, std::int32_t markedCount) override;
  /// A released world ends the recording.
  void WorldReleased(const TWorld& world) override;

 private:
  void Take();

  const TFieldPicture& picture_;
  std::int32_t every_;
  TTakeFrame take_;
  bool recording_ = false;
  bool due_ = false;             ///< a frame fell due at the latest step
  std::int64_t steps_ = 0;       ///< the world's steps as the picture shows them
  std::int32_t sinceFrame_ = 0;  ///< steps since the latest frame
  std::int64_t frames_ = 0;
  std::int64_t latestSteps_ = -1;
  std::exception_ptr failure_;
  std::string failureText_;
};

}  // namespace trelvash
