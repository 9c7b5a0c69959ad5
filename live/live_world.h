// The live world: what a front end drives and shows. A world with the session it records, the
// counts of its steps behind the chart and its picture, attached in that order; a GIF
// recording of the picture while one is under way; and the files made of them: the picture,
// the session and the chart data, whose bytes are written here. The window, a browser page
// and the tests drive it alike: set up, step, paint and erase cells, change the run
// parameters, and read the step count, the seed, the picture's pixels and the chart's data.
//
// Plain C++, no Qt. One thread drives it: a setup, a step, a mark and a save never interleave,
// so each file holds one moment of the world.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "live/checkpoints.h"
#include "live/gif_recording.h"
#include "model/world.h"
#include "picture/field_picture.h"
#include "picture/picture_png.h"
#include "session/recorder.h"
#include "session/session.h"

namespace trelvash::live {

/// A cell of the grid: column x, row y.
struct TCellPos {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const TCellPos&) const = default;
};

class TLiveWorld {
 public:
  static constexpr std::int32_t kPaintMark = 255;  ///< the mark Paint sets
  static constexpr std::int32_t kEraseMark = 1;    ///< the mark Erase leaves
  static constexpr std::int32_t kGifEvery = 10;    ///< steps between two GIF frames, by default
  static constexpr std::int32_t kGifDelayMs = 40;  ///< how long a GIF frame shows

  /// `program` names the program in the picture files it writes.
  explicit TLiveWorld(std::string program);
  ~TLiveWorld();
  TLiveWorld(const TLiveWorld&) = delete;
  TLiveWorld& operator=(const TLiveWorld&) = delete;

  // --- what it holds ---------------------------------------------------------------------
  TWorld& World() { return world_; }
  const TWorld& World() const { return world_; }
  /// The picture of the field. A front end shows its layers (and takes their dirty areas).
  TFieldPicture& Picture() { return picture_; }
  const TFieldPicture& Picture() const { return picture_; }
  /// The session of the world since its last setup, recorded all the time.
  const session::TSessionRecorder& Recorder() const { return recorder_; }
  /// The count of marked cells of every step since the last setup: the chart's data.
  const session::TStepCounts& StepCounts() const { return stepCounts_; }
  /// Attaches an observer of the front end after the live world's own ones, so that it sees
  /// each moment once the picture is painted (the window's chart feed). Not owned; it must
  /// outlive its attachment.
  void Attach(TWorldObserver& observer) { world_.Attach(observer); }
  void Detach(TWorldObserver& observer) { world_.Detach(observer); }

  // --- setup -----------------------------------------------------------------------------
  /// The seed every later setup places its agents from; none: a clock seed each time.
  void SetSeed(std::optional<std::uint32_t> seed) { world_.seed = seed; }
  /// The seed a user typed: a whole number 0..4294967295 in decimal digits, spaces around it
  /// allowed. Throws std::invalid_argument, with a message for the error box, for anything
  /// else (a sign, a fraction, a number out of range, no digits).
  static std::uint32_t ParseSeed(std::string_view text);
  /// A new setup as NewSetup, its agents placed from `seed`; the setups after it take their
  /// seed as before. With the same seed, setup values and panel, and with no mark or
  /// parameter change, the run is trelvash-batch's run with --seed.
  void NewSetupWithSeed(std::uint32_t seed, std::int32_t cellSize,
                        const std::function<std::int32_t()>& agentCount, std::int32_t panelWidth,
                        std::int32_t panelHeight);
  /// Ends the GIF recording under way (without a word), then builds a new world as
  /// TWorld::NewSetup does, throwing what it throws: `agentCount` is asked for once the
  /// field exists, and when it throws the world keeps its field without agents.
  void NewSetup(std::int32_t cellSize, const std::function<std::int32_t()>& agentCount,
                std::int32_t panelWidth, std::int32_t panelHeight);
  void NewSetup(std::int32_t cellSize, std::int32_t agentCount, std::int32_t panelWidth,
                std::int32_t panelHeight);
  /// Reads a session file (session::ReadSession) and rebuilds its world as it stands at the
  /// session's end: the setup, every step with the parameters then in force and every mark,
  /// seen by every attached observer as the window saw them (the picture, the chart), so
  /// that the world, the picture and the chart data are those of trelvash-batch --replay.
  /// The session goes on being recorded from there; the run parameters become those of its
  /// last step. The file is read whole before anything changes: a damaged one throws
  /// session::ESessionError naming its line and leaves the world as it was. A GIF recording
  /// under way ends (without a word) once the file has been read.
  void OpenSession(std::istream& in, const std::string& name);
  /// OpenSession from the file `path`; a file that cannot be opened throws EFileError.
  void OpenSessionFile(const std::string& path);
  /// Reads the session file `path` (session::ReadSession): throws EFileError when it cannot
  /// be opened, session::ESessionError naming the line of a damaged one.
  static session::TSession ReadSessionFile(const std::string& path);
  /// OpenSession of a session read already; it must pass session::Check.
  void OpenSession(const session::TSession& opened);
  /// Ends the GIF recording under way (without a word) and releases the world.
  void FreeWorld();
  /// True between a setup that got as far as its field and the next release.
  bool HasWorld() const { return world_.HasWorld(); }

  // --- running ---------------------------------------------------------------------------
  /// The run parameters the next step runs with (the defaults at first); others than those
  /// in force start a new branch within a recorded future. Throws
  /// std::invalid_argument naming a value outside its range, and then keeps the old ones.
  void SetRunParams(const RunParams& params);
  /// The parameters of the latest step, or those set since.
  const RunParams& RunParameters() const { return params_; }
  /// One time step with RunParameters(), then the GIF frame that fell due, if one did.
  /// Within a recorded future the step runs with the recorded parameters, and the marks
  /// recorded after it are set again.
  /// Returns the step's count of marked cells. Without a world it does nothing and returns 0.
  /// When the frame cannot be written the step is done all the same, the recording has
  /// ended, its file holds the frames before, and EFileError is thrown.
  std::int32_t DoStep();
  /// SetRunParams(params), then DoStep(). Within a recorded future, parameters the same as
  /// those in force or as those recorded for the step follow the record; others start a
  /// new branch.
  std::int32_t DoStep(const RunParams& params);

  // --- going back in time ----------------------------------------------------------------
  // The session is the world's history: the world at step k is rebuilt from the session's
  // setup and its events up to step k (its parameter changes before step k, its marks set
  // after k steps or earlier), as trelvash-batch --replay rebuilds a session saved then. What
  // was recorded after k stays as the recorded future: the steps that follow it run with the
  // recorded parameters and set the recorded marks again, until a new mark or a different
  // parameter starts a new branch and the recorded future is dropped.

  /// The step a user typed: a whole number 0..2147483647 in decimal digits, spaces around
  /// it allowed. Throws std::invalid_argument, with a message for the error box, otherwise.
  static std::int64_t ParseStep(std::string_view text);
  /// Rebuilds the world at step `step` (0..2147483647), earlier or later than now: within
  /// the recorded history from the session, past its end by running on with the parameters
  /// in force. Ends a GIF recording under way (without a word). Throws std::runtime_error
  /// without a world's session and std::invalid_argument for a step out of range, and then
  /// leaves everything as it was. BeginGoing, then GoOn until it is there.
  void GoToStep(std::int64_t step);
  /// The first part of GoToStep, which takes no longer than a setup or the restoring of a
  /// checkpoint: the checks (throwing as GoToStep, with nothing changed), then going back
  /// puts the world at the latest checkpoint at or before `step`, or at the setup. The steps
  /// from there are run by GoOn. Until GoOn has got there the world stands between the two.
  void BeginGoing(std::int64_t step);
  /// Runs the steps towards the step BeginGoing was given, along the recorded history, until
  /// it is reached (true) or `deadline` has passed (false: call again). The clock is read
  /// every few steps only.
  bool GoOn(std::chrono::steady_clock::time_point deadline);
  /// The step the going under way goes to (the current step when none is).
  std::int64_t GoingTo() const { return goingTo_ ? *goingTo_ : recorder_.Steps(); }
  /// The first part of an OpenSession in slices: the session's setup with the session as its
  /// recorded future, which GoOn then runs to its end. The world, the picture, the session
  /// and the chart data are then those of OpenSession. Throws what a setup throws (a field
  /// or agents too large for the memory); the session must pass session::Check.
  void BeginOpen(const session::TSession& opened);
  /// BeginOpen of a session this world may take over, without a copy of its events.
  void BeginOpen(session::TSession&& opened);
  /// Makes this world a copy of `other`, to be changed aside while `other` stays as it is:
  /// its world, picture, session, chart data, run parameters, recorded future, checkpoints,
  /// seed and settings (the GIF recording under way excepted). Throws EOutOfMemory, and
  /// then holds no world, when there is no room for the copy.
  void CopyFrom(const TLiveWorld& other);
  /// Takes the settings of `other`: the program's name, the seed, the checkpoints' bound and
  /// interval, the steps kept for the chart data, the GIF frames' interval and output.
  void CopySettingsFrom(const TLiveWorld& other);
  /// GoToStep(the step before); false (and nothing changes) at step 0 or without a session.
  bool StepBack();
  /// The step the recorded history reaches: the end of the recorded future when there is
  /// one, else the current step.
  std::int64_t RecordedSteps() const;
  /// True while the world stands before the end of its recorded history.
  bool HasRecordedFuture() const { return future_.has_value(); }
  /// How many times a new branch dropped a recorded future, and the step it was dropped at
  /// the last time: a front end tells the user.
  std::uint64_t DroppedFutures() const { return droppedFutures_; }
  std::int64_t DroppedFutureAt() const { return droppedFutureAt_; }
  /// The session as a save at step `step` holds it: the setup, the parameter changes before
  /// step `step`, the marks set up to then (after `step` steps included), and its end at
  /// `step`. 0 <= step <= session.steps.
  static session::TSession SessionUpTo(const session::TSession& session, std::int64_t step);

  // Going back restores the latest checkpoint at or before the step (checkpoints.h) and runs
  // the recorded steps from there; without one it replays from the setup. Either way the
  // world, the picture, the session and the chart data are those of the replay from the
  // setup. Checkpoints are taken as the world steps (and as an opened session is replayed),
  // every Checkpoints().Interval() steps, within Checkpoints().MaxBytes() in all; a new setup
  // forgets them, and a new branch forgets those of the dropped future.

  /// The checkpoints kept.
  const TCheckpoints& Checkpoints() const { return checkpoints_; }
  /// The step the latest going back started from: the checkpoint's, or 0 for a replay from
  /// the setup.
  std::int64_t WentBackFrom() const { return wentBackFrom_; }
  /// Keeps at most `maxBytes` bytes of checkpoints, the first every `interval` steps
  /// (TCheckpoints::Configure); forgets those kept.
  void KeepCheckpoints(std::size_t maxBytes, std::int64_t interval) {
    checkpoints_.Configure(maxBytes, interval);
  }

  // --- marks -----------------------------------------------------------------------------
  /// The cell a pointer at the panel pixel (x, y) stands for: column Round(x / cellSize), row
  /// Round(y / cellSize), the cell whose top-left corner lies nearest. None without a world
  /// or outside the grid.
  std::optional<TCellPos> CellAt(std::int32_t x, std::int32_t y) const;
  /// Paints the cell (a new branch within a recorded future) with kPaintMark through the world: the
  /// picture shows it from the next step's drawing pass on, the session records it. Throws
  /// std::out_of_range for a cell outside the grid (or without a world).
  void Paint(TCellPos cell);
  /// Erases the cell to kEraseMark through the world: the picture repaints it at once with
  /// threshold 0, the session records it. Throws as Paint.
  void Erase(TCellPos cell);
  /// Sets the cell's mark to `value` (0..2147483647) as a paint through the world, as
  /// trelvash-batch --mark sets one (a new branch within a recorded future): the picture shows
  /// it from the next drawing pass on, the session records it. Throws as Paint, and
  /// std::invalid_argument for a negative value.
  void SetMark(TCellPos cell, std::int32_t value);

  // --- what it shows ---------------------------------------------------------------------
  /// Steps since the last setup (TWorld::stepCount).
  std::int32_t StepCount() const { return world_.stepCount; }
  /// The seed the world's agents were placed from; none without a world and when the setup
  /// failed at its agent count.
  std::optional<std::uint32_t> Seed() const;
  /// What the saved pictures say of the world: the program, the seed of the setup, the step
  /// count, the cell size, the agents and the parameters of the latest step since the setup.
  TPictureFacts PictureFacts() const;

  // --- files -----------------------------------------------------------------------------
  // The Write functions write a file's bytes to a stream; the Save functions write the file
  // whole or not at all (WriteFileAtomically) and throw EFileError when it cannot be written.
  // Both throw std::runtime_error, before anything is written, when there is nothing to save.
  /// The picture as the panel shows it (the composed layers), PNG with PictureFacts' text.
  void WritePicture(std::ostream& out) const;
  void SavePicture(const std::string& path) const;
  /// The session since the last setup (session/session.h), for trelvash-batch --replay.
  void WriteSession(std::ostream& out) const;
  void SaveSession(const std::string& path) const;
  /// The count of every kept step since the last setup as CSV "step,marked"
  /// (TStepCounts::WriteCsv). There is always something to save.
  void WriteChartData(std::ostream& out) const;
  void SaveChartData(const std::string& path) const;
  /// Keeps the counts of at most `capacity` steps for the chart data, taken in blocks of
  /// `blockSize` (TStepCounts); forgets the counts so far. Throws std::invalid_argument for
  /// values below 1.
  void KeepSteps(std::int64_t capacity,
                 std::int64_t blockSize = session::TStepCounts::kDefaultBlockSize);

  // --- recording a GIF -------------------------------------------------------------------
  /// Steps between two frames of the recordings started from now on; at least 1 (throws
  /// std::invalid_argument otherwise).
  void SetGifEvery(std::int32_t every);
  std::int32_t GifEvery() const { return gifEvery_; }
  /// Makes the output the recordings started from now on write through; empty: their file.
  void SetGifOutput(TGifRecording::TMakeOutput makeOutput) {
    makeGifOutput_ = std::move(makeOutput);
  }
  /// Throws the std::runtime_error StartGifRecording throws without a picture: a front end
  /// asks it before it asks for a file.
  void CheckGifPicture() const;
  /// Ends the recording under way (StopGifRecording), then records the picture into the GIF
  /// `path`: a frame now, then one every GifEvery() steps, until StopGifRecording, a new
  /// setup or the release of the world. Throws std::runtime_error without a picture, and
  /// EFileError when the file cannot be written (no file is left then).
  void StartGifRecording(const std::string& path);
  /// Ends the recording under way, if there is one. Throws EFileError when its file cannot
  /// be closed; the recording has ended all the same.
  void StopGifRecording();
  /// Ends the recording under way without a word: its file is a whole GIF after every frame.
  void DropGifRecording();
  /// The recording under way; nullptr when none is.
  const TGifRecording* GifRecording() const { return gifRecording_.get(); }

 private:
  /// Throw std::runtime_error when there is no picture or no session to save.
  void CheckPicture(const char* what) const;
  void CheckSession() const;
  /// Replays `session` into the world (as OpenSession), keeping the world's seed.
  void Rebuild(const session::TSession& session);
  /// Builds the setup of the history `whole`, which becomes the recorded future, and sets
  /// its marks set before the first step: the world at step 0 of it.
  void FromSetup(session::TSession whole);
  /// A new branch: forgets the recorded future, if there is one, and the checkpoints after
  /// the step it was dropped at.
  void DropFuture();
  /// Puts the world at `step` (< whole.steps) of the history `whole`, which becomes the
  /// recorded future: from a checkpoint when there is one, else replayed from the setup.
  void PutBack(session::TSession whole, std::int64_t step);
  /// Takes the checkpoint that falls due at the current step, if one does.
  void TakeDueCheckpoint();
  /// Puts the world back at the latest checkpoint at or before `step` of the history
  /// `whole` (which becomes the recorded future) and runs the recorded steps up to `step`.
  /// False, with `whole` and the world untouched, when there is no such checkpoint; a
  /// checkpoint that cannot be put back is forgotten and the world must be rebuilt.
  bool RunFromCheckpoint(session::TSession& whole, std::int64_t step);
  /// The recorded parameters of the step about to run, when the recorded future has them.
  std::optional<RunParams> RecordedParams() const;
  /// Sets again the recorded marks of the step just reached; forgets the recorded future
  /// once its end is reached.
  void ApplyRecordedMarks();

  std::string program_;
  TWorld world_;
  session::TSessionRecorder recorder_;
  session::TStepCounts stepCounts_;
  TFieldPicture picture_;
  RunParams params_;
  std::int32_t gifEvery_ = kGifEvery;
  TGifRecording::TMakeOutput makeGifOutput_;
  std::unique_ptr<TGifRecording> gifRecording_;
  TCheckpoints checkpoints_;
  std::int64_t wentBackFrom_ = 0;
  /// The whole recorded history while the world stands before its end.
  std::optional<session::TSession> future_;
  /// The first event of future_ not yet in the world.
  std::size_t futureNext_ = 0;
  std::uint64_t droppedFutures_ = 0;
  std::int64_t droppedFutureAt_ = 0;
  /// The step a going under way goes to (BeginGoing, BeginOpen), and whether it goes back
  /// (its parameters are then set as a session opened there has them) or opens a session
  /// (they are then the session's last ones).
  std::optional<std::int64_t> goingTo_;
  bool goingBack_ = false;
  std::optional<RunParams> openedParams_;
  /// The settings a copy takes (CopySettingsFrom).
  std::int64_t keptSteps_ = session::TStepCounts::kDefaultCapacity;
  std::int64_t keptStepsBlock_ = session::TStepCounts::kDefaultBlockSize;
};

}  // namespace trelvash::live
