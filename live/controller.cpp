/*
 * Runs the world shown at the chosen pace, and does long work, going to a step or opening a
 * session, in slices on a second world built aside. Start records the work in work_, RunSlice
 * carries it on, and then either Commit puts the world aside in place of live_ or Drop discards it
 * after a failure or a cancel. Until Commit, long work leaves the world shown as it is. A session
 * file is first read in slices, then its world is built and stepped. The observers are listed here
 * as well, because they have to move along when live_ is replaced.
 */
#include "live/controller.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/convert.h"
#include "platform/memory.h"
#include "platform/one_line.h"

namespace trelvash::live {

/// The long work under way: the world built aside, and its clock.
struct TController::TWork {
  /// While a session file is read: the stream and its reader; the world aside comes once
  /// it is read.
  std::unique_ptr<std::istream> in;
  // Declared after the stream it reads from, so it is destroyed before it.
  std::unique_ptr<session::TSessionReader> reader;
  std::unique_ptr<TLiveWorld> aside;
  TClock::time_point started;
  TClock::duration ran{};     ///< the time its slices took
  std::int64_t stepsRan = 0;  ///< the steps they ran
};

TController::TController(std::string program)
    : program_(std::move(program)), live_(std::make_unique<TLiveWorld>(program_)) {}

TController::~TController() {
  work_.reset();
  for (TWorldObserver* observer : observers_) live_->Detach(*observer);
}

void TController::Attach(TWorldObserver& observer) {
  // Attaching twice has no effect, so an observer stands in the list once and a single Detach
  // removes it.
  if (std::find(observers_.begin(), observers_.end(), &observer) != observers_.end()) return;
  observers_.push_back(&observer);
  live_->Attach(observer);
}

void TController::Detach(TWorldObserver& observer) {
  const auto at = std::find(observers_.begin(), observers_.end(), &observer);
  if (at == observers_.end()) return;
  observers_.erase(at);
  live_->Detach(observer);
}

// --- the pace ------------------------------------------------------------------------------

std::int32_t TController::ChartStride(int index) {
  if (index < 0 || index >= kPaceCount) return 1;
  const std::int64_t rate = kPaces[index].stepsPerSecond;
  // The fastest pace is tested first, as it is a marker and not a rate to compare. A rate of
  // 10,000 gives 10, one of 9,999 gives 1.
  return rate == TPace::kFastest ? 100 : rate >= 10000 ? 10 : 1;
}

std::int64_t TController::RunTick(const RunParams& params, TClock::time_point now,
                                  std::int64_t* ranOut) {
  std::int64_t ran = 0;
  // Set at once, so the caller finds 0 there on the early returns too.
  if (ranOut != nullptr) *ranOut = 0;
  if (!live_->HasWorld() || Busy()) return 0;
  const std::int64_t due = pacer_.Due(now);
  if (due <= 0) return 0;
  const TClock::time_point end = now + TPacer::kSlice;
  RunParams next = params;
  try {
    // Ends when the due steps are run or the slice is used up. With 40 due the clock is looked at
    // after steps 16 and 32, so 16 steps run even when they are slow.
    while (ran < due) {
      // Counted before the step, so a step that throws is counted as run, both for the pacer and
      // in ranOut.
      ++ran;
      live_->DoStep(next);
      // Within a recorded future the steps follow the recorded parameters.
      next = live_->RunParameters();
      // The clock is read every few steps only: a step of a small world takes microseconds.
      if ((ran & 15) == 0 && TClock::now() >= end) break;
    }
  } catch (...) {
    pacer_.Ran(ran);
    // The exception takes the place of the return value, so this is how the caller learns the
    // count.
    if (ranOut != nullptr) *ranOut = ran;
    throw;
  }
  pacer_.Ran(ran);
  if (ranOut != nullptr) *ranOut = ran;
  return ran;
}

// --- the setup fields ----------------------------------------------------------------------

std::int32_t TController::KeptCellSize(std::int64_t size) {
  if (size > kMaxCellSize) return kMaxCellSize;
  if (size < kMinCellSize) return kMinCellSize;
  return static_cast<std::int32_t>(size);
}

std::optional<std::string> TController::KeptCellSizeText(const std::string& text) {
  // As the field's handler: above 10 becomes "10", then 0 or less "1".
  const std::int32_t size = StrToInt(text);
  if (size > kMaxCellSize) return IntToStr(kMaxCellSize);
  if (size <= 0) return IntToStr(kMinCellSize);
  return std::nullopt;
}

// --- the run parameters --------------------------------------------------------------------

RunParams TController::ParamsFromPositions(std::int32_t angle, std::int32_t wiggle,
                                           std::int32_t strength, std::int32_t sniff,
                                           std::int32_t visibility, std::int32_t evaporate,
                                           TSniffRule rule, bool diffuse) {
  RunParams params;
  params.angleThreshold = angle;
  params.wiggleThreshold = wiggle;
  params.markStrength = strength;
  // Through the texts the value labels hold, as the steps read them back.
  params.sniffThreshold = StrToInt(FloatToStr(sniff));
  params.visibilityThreshold = StrToInt(FloatToStr(visibility));
  // A position counts hundredths: 5 becomes 0.05, goes through its text and is read back from it.
  params.evaporateRate = StrToFloat(FloatToStr(TExtended(evaporate) / 100));
  params.sniffRule = rule;
  params.diffuseOn = diffuse;
  return params;
}

std::int32_t TController::EvaporatePosition(TExtended rate) {
  // The way back from rate to position. It rounds, since 0.05 has no exact binary form and cutting
  // off could turn 5 into 4.
  return static_cast<std::int32_t>(Round(rate * 100));
}

// --- the status line -----------------------------------------------------------------------

std::string TController::SeedText() const {
  if (!live_->Recorder().HasSession()) return "no world";
  const std::optional<std::uint32_t> seed = live_->Seed();
  return seed ? "seed " + IntToStr(*seed) : "no seed";
}

std::string TController::StepText() const {
  return "step " + IntToStr(live_->StepCount());
}

std::string TController::WorldTip() const {
  if (!live_->Recorder().HasSession()) return "no world: the last setup failed";
  const std::optional<std::uint32_t> seed = live_->Seed();
  if (!seed) return "no seed: the last setup placed no agents";
  return "seed " + IntToStr(*seed);
}

std::string TController::StatusText(bool running) const {
  std::string text =
      SeedText() + "  " + StepText() + "  pace: " + std::string(PaceName(pacer_.Pace()));
  // While long work is under way its title stands where "paused" would.
  if (Busy()) return text + "  " + WorkTitle();
  if (!running) text += "  paused";
  return text;
}

// --- commands that run at once -------------------------------------------------------------

void TController::NewSetup(const std::string& cellSizeText, const std::string& agentsText,
                           std::optional<std::uint32_t> seed, std::int32_t panelWidth,
                           std::int32_t panelHeight) {
  // A cell size that is no integer is refused before anything changes.
  const std::int32_t cellSize = KeptCellSize(StrToInt(cellSizeText));
  Cancel();
  live_->FreeWorld();
  // The text is parsed when the setup calls this, not here. By then the old world is freed, so
  // unlike the cell size, a bad number of agents is not found before anything changes.
  const auto agents = [&agentsText] { return StrToInt(agentsText); };
  if (seed) {
    live_->NewSetupWithSeed(*seed, cellSize, agents, panelWidth, panelHeight);
  } else {
    live_->NewSetup(cellSize, agents, panelWidth, panelHeight);
  }
}

// --- long work -----------------------------------------------------------------------------

void TController::Start(TWorkKind kind, std::unique_ptr<TLiveWorld> aside, std::int64_t target,
                        std::string name) {
  work_ = std::make_unique<TWork>();
  work_->aside = std::move(aside);
  work_->started = TClock::now();
  kind_ = kind;
  from_ = live_->Recorder().Steps();
  // The world aside need not start at the step shown, so progress is measured from its own start.
  // While a file is still to be read there is no such world, and ReadSlice sets begun_ later.
  begun_ = work_->aside ? work_->aside->Recorder().Steps() : from_;
  target_ = target;
  name_ = std::move(name);
  endText_.clear();
}

void TController::BeginGoToStep(std::int64_t step) {
  Cancel();
  // The checks first, on the world shown, which they leave as it is.
  if (!live_->Recorder().HasSession() || step < 0 || step > session::kMaxSteps ||
      step == live_->Recorder().Steps()) {
    live_->GoToStep(step);  // throws for a bad step; at the step already, does nothing
    return;
  }
  // The work goes on in a copy. Start comes last, so if copying or BeginGoing throws, no work is
  // recorded and the world shown is unchanged.
  auto aside = std::make_unique<TLiveWorld>(program_);
  aside->CopyFrom(*live_);
  aside->BeginGoing(step);
  Start(TWorkKind::GoToStep, std::move(aside), step, {});
}

bool TController::BeginStepBack() {
  Cancel();
  // False when there is no step to go back to. Work under way has been cancelled by then in either
  // case.
  if (!live_->Recorder().HasSession() || live_->Recorder().Steps() == 0) return false;
  BeginGoToStep(live_->Recorder().Steps() - 1);
  return true;
}

// Builds the world of a session beside the one shown, with that one's settings. Errors get the
// file's name and line in front but keep their type, so callers can still tell a lack of memory
// from a bad setup.
std::unique_ptr<TLiveWorld> TController::OpenAside(session::TSession opened,
                                                   const std::string& name) const {
  auto aside = std::make_unique<TLiveWorld>(program_);
  aside->CopySettingsFrom(*live_);
  try {
    aside->BeginOpen(std::move(opened));
  } catch (const EOutOfMemory& e) {
    // The setup line is to blame: the second line of every session file.
    throw EOutOfMemory(name + ":2: " + e.what());
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(name + ":2: " + e.what());
  }
  return aside;
}

void TController::BeginOpenSession(const session::TSession& opened, const std::string& name) {
  Cancel();
  Start(TWorkKind::OpenSession, OpenAside(opened, name), opened.steps, name);
}

void TController::BeginReadSession(std::unique_ptr<std::istream> in, const std::string& name) {
  Cancel();
  // The reader refers to the stream itself, which stays where it is when its owning pointer is
  // moved into work_ below. If making the reader throws, no new work has begun.
  auto reader = std::make_unique<session::TSessionReader>(*in, name);
  // No world aside and a target of 0 for now: both are known only once the file is read, and
  // ReadSlice fills them in.
  Start(TWorkKind::OpenSession, nullptr, 0, name);
  work_->in = std::move(in);
  work_->reader = std::move(reader);
}

void TController::BeginOpenSessionFile(const std::string& path) {
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  // Checked before BeginReadSession cancels anything, so a file that cannot be opened leaves the
  // work under way alone.
  if (!*in) throw EFileError("Cannot open the session file " + QuotedOnOneLine(path));
  BeginReadSession(std::move(in), path);
}

bool TController::Reading() const {
  return work_ && work_->reader;
}

std::int64_t TController::LinesRead() const {
  return Reading() ? work_->reader->Lines() : 0;
}

double TController::Fraction() const {
  if (!work_) return 0;
  // While reading, the share is that of the bytes; without a known size it stays 0. Once the steps
  // begin it starts again from 0.
  if (work_->reader) {
    const std::optional<std::int64_t> size = work_->reader->Size();
    if (!size || *size <= 0) return 0;
    return std::clamp(static_cast<double>(work_->reader->Bytes()) / static_cast<double>(*size), 0.0,
                      1.0);
  }
  // At least 1, so a target equal to the start does not divide by zero. Going from 768 to 1,000,
  // step 884 gives 116 / 232 = 0.5.
  const std::int64_t span = std::max<std::int64_t>(1, target_ - begun_);
  return std::clamp(static_cast<double>(Reached() - begun_) / static_cast<double>(span), 0.0, 1.0);
}

// Returns true once the file is read and its world stands ready to be stepped, false while there
// is more to read.
bool TController::ReadSlice(TClock::time_point deadline) {
  const std::int64_t budget = readBudget_.value_or(std::numeric_limits<std::int64_t>::max());
  if (!work_->reader->Read(budget, deadline)) return false;
  session::TSession opened = work_->reader->Take();
  // The reader goes before its stream. With it gone, Reading, Fraction and ProgressText turn from
  // lines and bytes to steps.
  work_->reader.reset();
  work_->in.reset();
  // Noted before `opened` is moved from.
  const std::int64_t steps = opened.steps;
  work_->aside = OpenAside(std::move(opened), name_);
  begun_ = work_->aside->Recorder().Steps();
  target_ = steps;
  return true;
}

std::int64_t TController::Reached() const {
  // Without a world aside, as while a file is read, this is the step of the world shown.
  return work_ && work_->aside ? work_->aside->Recorder().Steps() : live_->Recorder().Steps();
}

// Returns true when nothing is left to do, also when there was no work at all. After a failure the
// work is dropped first and the exception passed on, so work_ is already empty when the caller
// catches it.
bool TController::RunSlice(std::chrono::milliseconds slice) {
  if (!work_) return true;
  TClock::time_point start = TClock::now();
  const TClock::time_point end = start + slice;
  bool over = false;
  try {
    if (work_->reader) {
      // The reading first; once it is over, the steps in the time left. A slice bounded by
      // the read budget ends with the reading.
      if (!ReadSlice(end) || readBudget_) return false;
      // Restarted so that the time spent reading does not lower the measured speed of the steps.
      start = TClock::now();
    }
  } catch (const std::exception& e) {
    Drop(TWorkEnd::Failed, e.what());
    throw;
  }
  const std::int64_t before = work_->aside->Recorder().Steps();
  try {
    over = work_->aside->GoOn(end);
  } catch (const std::exception& e) {
    Drop(TWorkEnd::Failed, e.what());
    throw;
  }
  // Only the stepping is added up, not the time between slices; StepsPerSecond divides by this
  // sum.
  work_->ran += TClock::now() - start;
  work_->stepsRan += work_->aside->Recorder().Steps() - before;
  if (!over) return false;
  Commit();
  return true;
}

void TController::RunToEnd() {
  // A slice may end early, after a reading bounded by the budget, so even such a long slice needs
  // the loop.
  while (!RunSlice(std::chrono::hours(24))) {
  }
}

void TController::Commit() {
  // Measured while work_ still exists, since StepsPerSecond has nothing to go by afterwards.
  // Without a speed the last one is kept.
  if (const std::optional<double> speed = StepsPerSecond()) measuredSpeed_ = speed;
  std::unique_ptr<TLiveWorld> done = std::move(work_->aside);
  work_.reset();
  // The observers leave the old world before it is destroyed by the assignment to live_, and join
  // the new one after it.
  for (TWorldObserver* observer : observers_) live_->Detach(*observer);
  // The world shown until now goes, and with it a GIF recording under way.
  live_ = std::move(done);
  for (TWorldObserver* observer : observers_) live_->Attach(*observer);
  lastEnd_ = TWorkEnd::Done;
  endText_.clear();
  // Called last, when the new world is in place, the observers are attached and work_ is empty.
  if (worldReplaced) worldReplaced();
}

// Gives up the world aside and records how the work ended; live_ is not touched, so there is
// nothing to undo.
void TController::Drop(TWorkEnd end, std::string text) {
  if (const std::optional<double> speed = StepsPerSecond()) measuredSpeed_ = speed;
  work_.reset();
  lastEnd_ = end;
  endText_ = std::move(text);
}

void TController::Cancel() {
  // Without work the end and text of the last work stay as they are, so commands can call this
  // first in any case.
  if (!work_) return;
  const std::string what = kind_ == TWorkKind::OpenSession
                               ? "Opening " + QuotedOnOneLine(name_) + " was cancelled"
                               : "Going to step " + Grouped(target_) + " was cancelled";
  Drop(TWorkEnd::Cancelled,
       what + ": the world stays at step " + Grouped(live_->Recorder().Steps()) + ", as it was.");
}

bool TController::ProgressDue(TClock::time_point now) const {
  // Counts the time since Start, pauses between slices included, unlike StepsPerSecond.
  return work_ && now - work_->started >= progressDelay_;
}

std::optional<double> TController::StepsPerSecond() const {
  // No speed before a slice has run steps in measurable time, which also keeps the division from a
  // zero. 500 steps in 0.25 seconds give 2,000.
  if (!work_ || work_->stepsRan == 0 || work_->ran.count() <= 0) return std::nullopt;
  return static_cast<double>(work_->stepsRan) / std::chrono::duration<double>(work_->ran).count();
}

std::string TController::WorkTitle() const {
  switch (kind_) {
    case TWorkKind::GoToStep:
      return "going to step " + Grouped(target_);
    case TWorkKind::OpenSession:
      return "opening " + QuotedOnOneLine(name_);
    case TWorkKind::None:
      break;
  }
  return {};
}

std::string TController::ProgressText() const {
  if (!work_) return {};
  const std::int64_t reached = Reached();
  const std::int64_t toGo = std::max<std::int64_t>(0, target_ - reached);
  std::string text = WorkTitle();
  // Makes the first letter a capital by arithmetic on ASCII: both titles of work begin with a
  // small letter, "going" or "opening".
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  if (work_->reader) {
    text += ": line " + Grouped(work_->reader->Lines()) + " read";
    if (const std::optional<std::int64_t> size = work_->reader->Size()) {
      text += ", " + Grouped(work_->reader->Bytes()) + " of " + Grouped(*size) + " bytes";
    }
    return text;
  }
  text += ": step " + Grouped(reached) + " reached, " + Grouped(toGo) + " to go";
  if (const std::optional<double> speed = StepsPerSecond()) {
    text += " (" + Duration(static_cast<double>(toGo), *speed) + " more)";
  }
  return text;
}

std::optional<std::string> TController::LongWorkQuestion() const {
  const std::optional<double> speed = StepsPerSecond();
  // While a file is read no step has run, so there is no speed and no question yet.
  if (!work_ || !speed) return std::nullopt;
  const auto toGo = static_cast<double>(std::max<std::int64_t>(0, target_ - Reached()));
  // Asks by the time still to go at the speed measured so far, so the answer may change from slice
  // to slice.
  if (toGo / *speed <= static_cast<double>(kAskAfter.count())) return std::nullopt;
  std::string text = WorkTitle();
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + " takes " + Duration(toGo, *speed) + " at this machine's speed: go on?";
}

std::string TController::Duration(double steps, double stepsPerSecond) {
  // Written as "not greater" so that a speed that is not a number ends here too; the second test
  // catches an overflowing quotient.
  if (!(stepsPerSecond > 0) || !std::isfinite(steps / stepsPerSecond)) return "a long time";
  const double seconds = steps / stepsPerSecond;
  // Rounds to the nearest whole number, halves up. 90 seconds are 1.5 minutes and read "about 2
  // minutes", so the limits below let the singular appear only for seconds: 1.2 gives "about 1
  // second".
  const auto about = [](double value, const char* one, const char* many) {
    const auto n = static_cast<std::int64_t>(std::llround(value));
    return "about " + IntToStr(n) + " " + (n == 1 ? one : many);
  };
  if (seconds < 1) return "less than a second";
  if (seconds < 90) return about(seconds, "second", "seconds");
  if (seconds < 90 * 60) return about(seconds / 60, "minute", "minutes");
  if (seconds < 48 * 3600) return about(seconds / 3600, "hour", "hours");
  return about(seconds / 86400, "day", "days");
}

std::string TController::Grouped(std::int64_t value) {
  // The sign is removed in unsigned arithmetic, because the smallest 64-bit value has no positive
  // counterpart.
  const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // Goes from the right, so a comma put in does not shift the places still to come: 1234567
  // becomes 1234,567 and then 1,234,567. The index is signed, so with fewer than three digits it
  // starts below zero and the loop does not run.
  for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return value < 0 ? "-" + digits : digits;
}

}  // namespace trelvash::live
