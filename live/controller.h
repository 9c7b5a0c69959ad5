// The front end's controller: where the window and the page make their decisions, so that
// both make them alike. It holds the live world a front end shows, and decides
//
//   - the pace: how many steps a tick of the front end's timer runs (TPacer), and the
//     chart's stride at each pace;
//   - the setup fields: the cell size kept to 1..10, the seed and the step a user types;
//   - the run parameters from the controls' positions, and back;
//   - the texts of the status line;
//   - the long work: going to a step (step back included) and opening a session, which can
//     run for hours. It runs in slices of at most kSlice, between which the front end
//     repaints, takes its input and may cancel. It works on a copy of the world, built
//     aside: the world shown stays as it is (its picture, its chart data, its session, its
//     checkpoints, a GIF recording under way) until the work is done, and only then is
//     replaced by the copy. A cancel, or a failure on the way (a setup too large for the
//     memory), drops the copy and leaves everything as it was.
//
// Plain C++, no Qt; one thread drives it. The window, the page's binding and the tests use it
// alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/live_world.h"
#include "live/pace.h"
#include "model/world.h"
#include "session/session.h"

namespace trelvash::live {

/// What the long work does.
enum class TWorkKind {
  None,
  GoToStep,     ///< going to a step (Go to step..., step back)
  OpenSession,  ///< opening a session file, dropped file or link
};

/// How the latest long work ended.
enum class TWorkEnd {
  None,       ///< none ran yet
  Done,       ///< the world is the work's
  Cancelled,  ///< the world is as it was before
  Failed,     ///< the world is as it was before; the error was passed on
};

class TController {
 public:
  using TClock = std::chrono::steady_clock;
  /// The longest a slice of long work runs.
  static constexpr std::chrono::milliseconds kSlice{20};
  /// Long work shows its progress once it has run this long.
  static constexpr std::chrono::milliseconds kShowProgressAfter{500};
  /// The smallest and largest cell size the setup field holds.
  static constexpr std::int32_t kMinCellSize = 1;
  static constexpr std::int32_t kMaxCellSize = 10;

  /// `program` names the program in the picture files it writes.
  explicit TController(std::string program);
  ~TController();
  TController(const TController&) = delete;
  TController& operator=(const TController&) = delete;

  /// The world shown. Long work replaces it when it is done: ask again after RunSlice.
  TLiveWorld& Live() { return *live_; }
  const TLiveWorld& Live() const { return *live_; }
  /// Attaches an observer of the front end (the window's chart feed) to the world shown,
  /// and to every world that replaces it, after the live world's own. Not owned.
  void Attach(TWorldObserver& observer);
  void Detach(TWorldObserver& observer);
  /// Called when long work has replaced the world shown (after the front end's observers
  /// are attached to the new one): the front end shows the new world whole.
  std::function<void()> worldReplaced;

  // --- the pace ------------------------------------------------------------------------
  TPacer& Pacer() { return pacer_; }
  const TPacer& Pacer() const { return pacer_; }
  /// Runs the steps a tick of the front end's timer owes at the pace (TPacer::Due), within
  /// a slice of TPacer::kSlice: the first with `params`, the others with the parameters the
  /// world then follows (those of a recorded future), and returns how many it ran. Without
  /// a world, or while long work is under way, it runs none. A step that throws counts as
  /// run and the exception passes on; `ran` tells how many ran then.
  std::int64_t RunTick(const RunParams& params, TClock::time_point now,
                       std::int64_t* ran = nullptr);
  /// The chart plots every stride-th step at the pace `index` (an index in kPaces): every
  /// 10th at 10,000 steps a second, every 100th as fast as possible, else every step, so
  /// that a page of the chart stays in view a second or more.
  static std::int32_t ChartStride(int index);
  /// The chart of marked cells: emptied every kChartPageSteps plotted steps (its pen move
  /// and 999 segments fill the 1000 items it holds) and at every setup; its y range grows
  /// when a count comes within kChartHeadroom of its top, to the count plus kChartRangeStep
  /// (a reset puts it back to 0..kChartRangeStep); a reset shows kChartStepsShown steps
  /// times the stride on the x axis.
  static constexpr std::int32_t kChartPageSteps = 999;
  static constexpr double kChartHeadroom = 50;
  static constexpr double kChartRangeStep = 100;
  static constexpr double kChartStepsShown = 1000;
  /// The name of the pace `index` as menus and status lines show it.
  static std::string_view PaceName(int index) { return kPaces[index].name; }

  // --- the setup fields ----------------------------------------------------------------
  /// The cell size a field holding `size` is set to: the size itself within 1..10, else the
  /// nearer end (above 10: 10, 0 or less: 1).
  static std::int32_t KeptCellSize(std::int64_t size);
  /// The text a cell-size field holding `text` is set to, none when it stays as it is: a
  /// text that reads as an integer (StrToInt) outside 1..10 becomes "10" or "1". A text that
  /// is no integer throws EConvertError, as the field's handler does.
  static std::optional<std::string> KeptCellSizeText(const std::string& text);

  // --- the run parameters from the controls --------------------------------------------
  /// The parameters the six scroll bars' positions, the rule and the diffusion switch
  /// give, as the window reads its value labels (the evaporate rate is position / 100 as
  /// its label writes and reads it, in extended precision).
  static RunParams ParamsFromPositions(std::int32_t angle, std::int32_t wiggle,
                                       std::int32_t strength, std::int32_t sniff,
                                       std::int32_t visibility, std::int32_t evaporate,
                                       TSniffRule rule, bool diffuse);
  /// The position of the evaporate-rate bar for `rate`: Round(rate * 100).
  static std::int32_t EvaporatePosition(TExtended rate);

  // --- the status line ------------------------------------------------------------------
  /// What the world is: "seed N", "no seed" (the setup placed no agents), "no world" (the
  /// last setup failed).
  std::string SeedText() const;
  /// "step N", as the timesteps box shows it.
  std::string StepText() const;
  /// The tooltip of the timesteps box: "seed N", "no seed: the last setup placed no
  /// agents", "no world: the last setup failed".
  std::string WorldTip() const;
  /// The whole status line: the seed, the step, the pace, and "paused" when `running` is
  /// false, or what the long work under way does.
  std::string StatusText(bool running) const;

  // --- commands that run at once --------------------------------------------------------
  /// "new Setup" from the setup fields' texts, with the panel's size: the world released,
  /// then built as TLiveWorld::NewSetup builds it, the cell size as the field keeps it. A
  /// cell size that is no integer throws EConvertError before anything changes; an agent
  /// count that is none throws it once the field is built, which keeps its field without
  /// agents. With `seed`, the agents are placed from it for this setup. Cancels the long
  /// work under way first.
  void NewSetup(const std::string& cellSizeText, const std::string& agentsText,
                std::optional<std::uint32_t> seed, std::int32_t panelWidth,
                std::int32_t panelHeight);

  // --- long work --------------------------------------------------------------------------
  /// Starts going to `step` (TLiveWorld::GoToStep): throws, with nothing changed, for a
  /// world without a session or a step out of range. Nothing is started when the world
  /// stands there already. Cancels the long work under way first.
  void BeginGoToStep(std::int64_t step);
  /// Starts going one step back; false (nothing started) at step 0 or without a session.
  bool BeginStepBack();
  /// Starts opening `opened` (it must pass session::Check), named `name` in the messages:
  /// its world is built aside from its setup, and shown once it stands at the session's
  /// end. Throws what the setup throws (a field or agents too large for the memory, with
  /// the figures), its message naming the setup line ("NAME:2: Out of memory: ..."), with
  /// nothing changed. Cancels the long work under way first.
  void BeginOpenSession(const session::TSession& opened, const std::string& name);
  /// True while long work is under way.
  bool Busy() const { return work_ != nullptr; }
  /// Runs the long work under way for a slice of at most `slice`. True when it is over:
  /// done (the world shown is the work's) or nothing under way. A step that throws on the
  /// way ends the work (the world stays as it was) and the exception passes on.
  bool RunSlice(std::chrono::milliseconds slice = kSlice);
  /// Runs the long work under way to its end; as RunSlice for its errors.
  void RunToEnd();
  /// Ends the long work under way, if there is one: the world stays as it was.
  void Cancel();

  /// What the work under way (or the latest) does, and where it stands.
  TWorkKind Work() const { return kind_; }
  TWorkEnd LastEnd() const { return lastEnd_; }
  /// The step the work started at (the world shown stands there), the step it goes to, and
  /// the step it has reached.
  std::int64_t From() const { return from_; }
  /// The step the work's steps started from: a checkpoint's or the setup's going back, else
  /// From(). The progress runs from it to Target().
  std::int64_t Begun() const { return begun_; }
  std::int64_t Target() const { return target_; }
  std::int64_t Reached() const;
  /// True once the work under way has run kShowProgressAfter: the front end shows its
  /// progress then (and not before, so that short work shows nothing).
  bool ProgressDue(TClock::time_point now = TClock::now()) const;
  /// How long the work runs before ProgressDue (kShowProgressAfter at first).
  void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }
  /// The work under way as the progress line says it: "Going to step 9,000,000: step
  /// 1,234,567 reached, 7,765,433 to go" (or "Opening the session NAME: ...").
  std::string ProgressText() const;
  /// What the work does, for a title: "going to step 9,000,000", "opening NAME".
  std::string WorkTitle() const;
  /// The steps a second measured so far in this work (none before a slice ran).
  std::optional<double> StepsPerSecond() const;
  /// What the latest work that ended said: "Cancelled: the world stays at step 120, as it
  /// was." and the like; empty when it was done.
  const std::string& EndText() const { return endText_; }

  /// Long work that will take longer than this at the speed measured asks first.
  static constexpr std::chrono::seconds kAskAfter{60};
  /// The question to ask before the work under way goes on, once a slice has measured its
  /// speed and the steps to go would take longer than kAskAfter: "Going to step
  /// 2,147,483,647 takes about 5 hours at this machine's speed: go on?". None otherwise.
  std::optional<std::string> LongWorkQuestion() const;

  /// The steps a second measured by the latest long work, kept for the estimates.
  std::optional<double> MeasuredSpeed() const { return measuredSpeed_; }
  /// How long `steps` steps take at `stepsPerSecond`: "about 9 hours", "about 3 minutes",
  /// "about 40 seconds", "less than a second".
  static std::string Duration(double steps, double stepsPerSecond);

  /// `value` with its thousands grouped: 9,000,000.
  static std::string Grouped(std::int64_t value);

 private:
  struct TWork;
  /// Replaces the world shown by the work's, the front end's observers moved over.
  void Commit();
  /// Drops the work under way, saying `end` in EndText.
  void Drop(TWorkEnd end, std::string text);
  /// Starts work of `kind` on `aside` (ready to GoOn) from the world shown.
  void Start(TWorkKind kind, std::unique_ptr<TLiveWorld> aside, std::int64_t target,
             std::string name);

  std::string program_;
  std::unique_ptr<TLiveWorld> live_;
  std::vector<TWorldObserver*> observers_;
  TPacer pacer_;

  std::unique_ptr<TWork> work_;
  TWorkKind kind_ = TWorkKind::None;
  TWorkEnd lastEnd_ = TWorkEnd::None;
  std::int64_t from_ = 0;
  std::int64_t target_ = 0;
  std::int64_t begun_ = 0;
  std::chrono::milliseconds progressDelay_ = kShowProgressAfter;
  std::string name_;
  std::string endText_;
  std::optional<double> measuredSpeed_;
};

}  // namespace trelvash::live
