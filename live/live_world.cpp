/*
 * Keeps one running world together with the observers attached to it: the session recorder, the
 * chart counts and the picture. Steps, marks and setups reach the world through here, so that the
 * recorded history, the checkpoints and a GIF under way stay in line with it. Going back restores
 * a checkpoint or rebuilds the setup, keeps the whole earlier history as the recorded future, and
 * steps forward along it to the target. A step with other parameters, or a mark set by hand, drops
 * that future and starts a new branch. BeginGoing and BeginOpen only prepare such a journey; GoOn
 * must then be called until it returns true.
 */
#include "live/live_world.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/convert.h"
#include "platform/memory.h"
#include "platform/one_line.h"
#include "session/replay.h"
#include "session/session.h"

namespace trelvash::live {

TLiveWorld::TLiveWorld(std::string program) : program_(std::move(program)) {
  // The recorders first: a setup that an observer after them abandons (a picture too large
  // for the memory) is then recorded as what it left, a field without agents.
  world_.Attach(recorder_);
  world_.Attach(stepCounts_);
  world_.Attach(picture_);
  // A big world's passes over the field on every core; a small one, and the page, on one.
  world_.SetThreads(TWorld::kAutomaticThreads);
}

TLiveWorld::~TLiveWorld() {
  // The GIF's frame recorder is attached to world_ as well and detaches itself when the recording
  // is destroyed, so the recording goes while the world still exists. The others follow in the
  // reverse order of their attaching.
  DropGifRecording();
  world_.Detach(picture_);
  world_.Detach(stepCounts_);
  world_.Detach(recorder_);
}

// --- setup -------------------------------------------------------------------------------------

void TLiveWorld::NewSetup(std::int32_t cellSize, const std::function<std::int32_t()>& agentCount,
                          std::int32_t panelWidth, std::int32_t panelHeight) {
  // The recording, the future and the checkpoints all belong to the world about to be replaced.
  // They go before the setup runs, so a setup that throws leaves none of them behind to be used
  // with another field.
  DropGifRecording();
  future_.reset();
  checkpoints_.Clear();
  world_.NewSetup(cellSize, agentCount, panelWidth, panelHeight);
}

void TLiveWorld::NewSetup(std::int32_t cellSize, std::int32_t agentCount, std::int32_t panelWidth,
                          std::int32_t panelHeight) {
  NewSetup(
      cellSize, [agentCount] { return agentCount; }, panelWidth, panelHeight);
}

namespace {

/// A typed whole number from 0 to `largest`, with spaces or tabs around it allowed; nothing
/// when the text is anything else.
std::optional<std::uint64_t> WholeNumberUpTo(std::string_view text, std::uint64_t largest) {
  // Digits only: a sign, a decimal point or a space between digits gives nothing, while " 007 "
  // gives 7. The limit is tested after each digit, so a long text cannot overflow: with the limit
  // 4294967295 the value never passes 42949672959 before it is refused, which 64 bits hold easily.
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  const std::string_view digits = text.substr(begin, end - begin);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > largest) return std::nullopt;
  }
  return value;
}

}  // namespace

std::uint32_t TLiveWorld::ParseSeed(std::string_view text) {
  const auto value = WholeNumberUpTo(text, 4294967295u);
  if (!value) {
    throw std::invalid_argument(QuotedOnOneLine(text) +
                                " is no seed: a seed is a whole number from 0 to 4294967295");
  }
  return static_cast<std::uint32_t>(*value);
}

void TLiveWorld::NewSetupWithSeed(std::uint32_t seed, std::int32_t cellSize,
                                  const std::function<std::int32_t()>& agentCount,
                                  std::int32_t panelWidth, std::int32_t panelHeight) {
  // The seed holds for this one setup. The earlier setting, which may be none, is put back whether
  // the setup succeeds or throws, so the next plain NewSetup chooses its seed as it did before.
  const std::optional<std::uint32_t> before = world_.seed;
  world_.seed = seed;
  try {
    NewSetup(cellSize, agentCount, panelWidth, panelHeight);
  } catch (...) {
    world_.seed = before;
    throw;
  }
  world_.seed = before;
}

void TLiveWorld::OpenSession(std::istream& in, const std::string& name) {
  OpenSession(session::ReadSession(in, name));
}

void TLiveWorld::OpenSession(const session::TSession& opened) {
  DropGifRecording();
  future_.reset();
  checkpoints_.Clear();
  Rebuild(opened);
  // A session without any recorded parameters leaves those in force as they are.
  if (const std::optional<RunParams> last = session::FinalParams(opened)) params_ = *last;
}

void TLiveWorld::Rebuild(const session::TSession& session) {
  // The replay seeds the world from the session; later setups take their seed as before.
  const std::optional<std::uint32_t> before = world_.seed;
  try {
    session::TReplayHooks hooks;
    // Checkpoints are taken while the replay runs, so that stepping back in a session just opened
    // need not start from its setup.
    hooks.stepped = [this](std::int64_t, std::int32_t) { TakeDueCheckpoint(); };
    session::Replay(session, world_, hooks);
  } catch (...) {
    world_.seed = before;
    throw;
  }
  world_.seed = before;
}

session::TSession TLiveWorld::ReadSessionFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFileError("Cannot open the session file " + QuotedOnOneLine(path));
  return session::ReadSession(in, path);
}

void TLiveWorld::OpenSessionFile(const std::string& path) {
  OpenSession(ReadSessionFile(path));
}

void TLiveWorld::CopySettingsFrom(const TLiveWorld& other) {
  program_ = other.program_;
  world_.seed = other.world_.seed;
  // Only settings are taken over here, no world. KeepSteps starts the chart counts afresh, so
  // CopyFrom calls this before it fills them.
  checkpoints_.Configure(other.checkpoints_.MaxBytes(), other.checkpoints_.FirstInterval());
  KeepSteps(other.keptSteps_, other.keptStepsBlock_);
  gifEvery_ = other.gifEvery_;
  makeGifOutput_ = other.makeGifOutput_;
}

void TLiveWorld::CopyFrom(const TLiveWorld& other) {
  CopySettingsFrom(other);
  DropGifRecording();
  future_.reset();
  goingTo_.reset();
  goingBack_ = false;
  openedParams_.reset();
  if (!other.recorder_.HasSession()) {
    world_.FreeWorld();
  } else {
    // The same setup, then the state of the world and its picture as a checkpoint holds
    // them (the whole state it needs to go on bit for bit), then the history.
    session::TSession setup;
    setup.setup = other.recorder_.Session().setup;
    // A session holding nothing but the setup runs no steps. It gives a field of the right size
    // with its recorder started, on which the checkpoint below can be put back.
    Rebuild(setup);
    TCheckpoints shot;
    // This store lives for the copy alone. Its byte limit is lifted so that the memory budget for
    // ordinary checkpoints cannot refuse the one shot needed; if there is still none, the copy
    // fails with the world freed instead of going on from the bare setup.
    shot.Configure(std::numeric_limits<std::size_t>::max(), 1);
    const std::int64_t step = other.recorder_.Steps();
    shot.Take(step, other.world_, other.picture_);
    const TCheckpoint* taken = shot.AtOrBefore(step);
    if (taken == nullptr) {
      world_.FreeWorld();
      throw EOutOfMemory("Out of memory: no room for a copy of the world to work on");
    }
    TCheckpoints::Restore(*taken, world_, picture_);
    recorder_.Resume(other.recorder_.Session(), other.recorder_.LastParams());
  }
  // The chart data, count by count (those no longer kept as 0: they are dropped again).
  const std::int64_t firstKept = other.stepCounts_.FirstKept();
  // Every step is added, even one whose count is gone, because a count is found by its step
  // number: if the first 400 of 1000 were left out, step 400 would be stored as step 0.
  for (std::int64_t step = 0; step < other.stepCounts_.Steps(); ++step) {
    stepCounts_.Add(step >= firstKept ? other.stepCounts_.At(step) : 0);
  }
  // The place in the recorded history comes last, after Rebuild and Restore. futureNext_ is an
  // index into the events of future_, so the two are only valid when copied together.
  params_ = other.params_;
  future_ = other.future_;
  futureNext_ = other.futureNext_;
  checkpoints_ = other.checkpoints_;
  wentBackFrom_ = other.wentBackFrom_;
  droppedFutures_ = other.droppedFutures_;
  droppedFutureAt_ = other.droppedFutureAt_;
}

void TLiveWorld::FreeWorld() {
  DropGifRecording();
  future_.reset();
  checkpoints_.Clear();
  world_.FreeWorld();
}

// --- running -----------------------------------------------------------------------------------

void TLiveWorld::SetRunParams(const RunParams& params) {
  // Checked before anything changes. Setting the parameters already in force keeps the recorded
  // future; any others start a branch at the present step.
  params.Check();
  if (future_ && !session::SameParams(params, params_)) DropFuture();
  params_ = params;
}

// One step in a fixed order: the parameters recorded for it, the step, the checkpoint, the GIF
// frame, then the marks recorded at the step reached. The checkpoint comes before the marks, so it
// holds the world without them, and RunFromCheckpoint counts on this when it has them set again.
std::int32_t TLiveWorld::DoStep() {
  if (!world_.HasWorld()) return 0;
  if (future_) {
    if (const std::optional<RunParams> recorded = RecordedParams()) params_ = *recorded;
  }
  const std::int32_t marked = world_.DoStep(params_);
  TakeDueCheckpoint();
  if (gifRecording_) {
    try {
      gifRecording_->AfterStep();
    } catch (...) {
      // The recording is over; its file keeps the frames before.
      gifRecording_.reset();
      // The step itself has been made, so its recorded marks are still due. Without them the world
      // would leave the recorded history although only the GIF failed.
      if (future_) ApplyRecordedMarks();
      throw;
    }
  }
  if (future_) ApplyRecordedMarks();
  return marked;
}

std::int32_t TLiveWorld::DoStep(const RunParams& params) {
  if (future_ && world_.HasWorld()) {
    // Within the recorded history a step follows it, unless the caller asks for parameters
    // that are neither those in force nor those recorded for this step: a new branch.
    const std::optional<RunParams> recorded = RecordedParams();
    // Say A is in force and the history changes to B at this step. A caller passing A, or B,
    // follows the history and the step runs with B; a caller passing C drops the future and runs
    // with C.
    if (session::SameParams(params, params_) ||
        (recorded && session::SameParams(params, *recorded))) {
      return DoStep();
    }
  }
  SetRunParams(params);
  return DoStep();
}

// --- going back in time ------------------------------------------------------------------------

std::int64_t TLiveWorld::ParseStep(std::string_view text) {
  const auto value = WholeNumberUpTo(text, static_cast<std::uint64_t>(session::kMaxSteps));
  if (!value) {
    throw std::invalid_argument(QuotedOnOneLine(text) +
                                " is no step: a step is a whole number from 0 to " +
                                IntToStr(session::kMaxSteps));
  }
  return static_cast<std::int64_t>(*value);
}

session::TSession TLiveWorld::SessionUpTo(const session::TSession& whole, std::int64_t step) {
  // Events are in step order, so the first one past `step` ends the copy. At `step` itself a mark
  // belongs to the state reached, but a parameter change governs the step after it. Cut at 5, a
  // mark set at 5 stays and a change recorded at 5 is left out.
  session::TSession part;
  part.setup = whole.setup;
  part.steps = step;
  for (const session::TEvent& event : whole.events) {
    const std::int64_t at = session::StepOf(event);
    if (at > step) break;
    if (at == step && std::holds_alternative<session::TParamsEvent>(event)) continue;
    part.events.push_back(event);
  }
  return part;
}

std::int64_t TLiveWorld::RecordedSteps() const {
  return future_ ? future_->steps : recorder_.Steps();
}

void TLiveWorld::GoToStep(std::int64_t step) {
  // With a deadline that never comes, GoOn finishes in one call; the loop is there for its
  // contract.
  BeginGoing(step);
  while (!GoOn(std::chrono::steady_clock::time_point::max())) {
  }
}

void TLiveWorld::BeginGoing(std::int64_t step) {
  // Both checks come before any change, so a refused step leaves the world, a GIF recording and an
  // earlier journey as they were. Going to the present step ends an earlier journey but keeps the
  // recording.
  if (!recorder_.HasSession()) {
    throw std::runtime_error("There is no world to go to a step in: the last setup built no world");
  }
  if (step < 0 || step > session::kMaxSteps) {
    throw std::invalid_argument("There is no step " + IntToStr(step) +
                                ": a step is a whole number from 0 to " +
                                IntToStr(session::kMaxSteps));
  }
  goingTo_.reset();
  goingBack_ = false;
  openedParams_.reset();
  const std::int64_t now = recorder_.Steps();
  if (step == now) return;
  DropGifRecording();
  goingTo_ = step;
  if (step < now) {
    goingBack_ = true;
    // If the world already stands inside a recorded history, that history is the whole one and
    // goes on being it. From step 100 of 500, going back to 40 still leaves steps up to 500 ahead.
    // Otherwise the recorder's session, which ends at the present step, becomes the future.
    session::TSession whole = future_ ? std::move(*future_) : recorder_.Session();
    future_.reset();
    PutBack(std::move(whole), step);
  }
}

void TLiveWorld::BeginOpen(const session::TSession& opened) {
  BeginOpen(session::TSession(opened));
}

void TLiveWorld::BeginOpen(session::TSession&& opened) {
  DropGifRecording();
  future_.reset();
  checkpoints_.Clear();
  goingTo_.reset();
  goingBack_ = false;
  openedParams_.reset();
  // The setup and the marks set before the first step; the steps are run by GoOn along the
  // session as the recorded future, as going to its end from the setup.
  wentBackFrom_ = 0;
  // The parameters and the length are read before the session is moved away. goingTo_ is set last,
  // so a setup that throws leaves no journey pending for GoOn.
  const std::optional<RunParams> last = session::FinalParams(opened);
  const std::int64_t steps = opened.steps;
  FromSetup(std::move(opened));
  openedParams_ = last;
  goingTo_ = steps;
}

// Rebuilds the world at step 0 and lays the whole session ahead of it as the future. The marks
// recorded at step 0 are set at once, since no step comes before them; a session of no steps has
// its future used up here.
void TLiveWorld::FromSetup(session::TSession whole) {
  session::TSession setup;
  setup.setup = whole.setup;
  Rebuild(setup);
  future_ = std::move(whole);
  futureNext_ = 0;
  ApplyRecordedMarks();
}

bool TLiveWorld::GoOn(std::chrono::steady_clock::time_point deadline) {
  if (!goingTo_) return true;
  const std::int64_t step = *goingTo_;
  // Onwards: along the recorded future while there is one, then on with the parameters in
  // force. Step by step, so that the chart data counts every step.
  std::int64_t ran = 0;
  while (recorder_.Steps() < step) {
    // DoStep follows the recorded future by itself, so going back, going on and opening share this
    // loop. The clock is looked at after 16, 32, 48 steps and so on: a deadline already past still
    // lets 16 steps run, so each call makes progress, and a slice can overrun by up to 16 steps.
    DoStep();
    // The clock is read every few steps only: a step of a small world takes microseconds.
    if ((++ran & 15) == 0 && recorder_.Steps() < step &&
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
  }
  goingTo_.reset();
  if (goingBack_) {
    goingBack_ = false;
    // As a session opened at that step: the parameters of its latest step; at the setup,
    // those the first step was recorded with.
    if (const std::optional<RunParams> last = session::FinalParams(SessionUpTo(*future_, step))) {
      params_ = *last;
    } else if (const std::optional<RunParams> next = RecordedParams()) {
      params_ = *next;
    }
  } else if (openedParams_) {
    params_ = *openedParams_;
    openedParams_.reset();
  }
  return true;
}

void TLiveWorld::PutBack(session::TSession whole, std::int64_t step) {
  // RunFromCheckpoint takes the session by reference and moves from it only once it has succeeded,
  // so after a false it is still whole for FromSetup.
  if (!RunFromCheckpoint(whole, step)) {
    // From the setup, the steps to `step` run by GoOn along the recorded history.
    wentBackFrom_ = 0;
    FromSetup(std::move(whole));
  }
}

bool TLiveWorld::StepBack() {
  if (!recorder_.HasSession() || recorder_.Steps() == 0) return false;
  GoToStep(recorder_.Steps() - 1);
  return true;
}

void TLiveWorld::DropFuture() {
  if (!future_) return;
  future_.reset();
  ++droppedFutures_;
  droppedFutureAt_ = recorder_.Steps();
  // Checkpoints past this step show a history that no longer happened. If they stayed, a later
  // step back could restore the world of the abandoned branch.
  checkpoints_.DropAfter(droppedFutureAt_);
}

void TLiveWorld::TakeDueCheckpoint() {
  const std::int64_t step = recorder_.Steps();
  if (recorder_.HasSession() && checkpoints_.Due(step)) checkpoints_.Take(step, world_, picture_);
}

bool TLiveWorld::RunFromCheckpoint(session::TSession& whole, std::int64_t step) {
  const TCheckpoint* checkpoint = checkpoints_.AtOrBefore(step);
  if (checkpoint == nullptr || !world_.HasWorld()) return false;
  // The session as it was recorded when the checkpoint was taken: the marks set after its
  // step come again from the recorded future.
  session::TSession before;
  before.setup = whole.setup;
  before.steps = checkpoint->step;
  for (const session::TEvent& event : whole.events) {
    // Events at the checkpoint's own step are left to the future too. With a checkpoint at 100, a
    // mark set at 100 is not in the stored state and ApplyRecordedMarks sets it again; a parameter
    // change at 100 is picked up by the next DoStep.
    if (session::StepOf(event) >= checkpoint->step) break;
    before.events.push_back(event);
  }
  const std::optional<RunParams> last = session::FinalParams(before);
  try {
    TCheckpoints::Restore(*checkpoint, world_, picture_);
  } catch (const std::exception&) {
    // Half put back: the world is rebuilt from the setup.
    checkpoints_.Clear();
    return false;
  }
  wentBackFrom_ = checkpoint->step;
  // The recorder is set to the checkpoint's step first, because the chart counts are then cut to
  // the step it reports. The future follows last, as ApplyRecordedMarks compares its events with
  // that same step.
  recorder_.Resume(std::move(before), last);
  stepCounts_.CutTo(recorder_.Steps());
  if (last) params_ = *last;
  future_ = std::move(whole);
  futureNext_ = 0;
  ApplyRecordedMarks();
  return true;
}

std::optional<RunParams> TLiveWorld::RecordedParams() const {
  if (!future_) return std::nullopt;
  const std::int64_t now = recorder_.Steps();
  // The search starts at futureNext_ and stops at the first event of another step, so it relies on
  // ApplyRecordedMarks having skipped the events of earlier steps.
  for (std::size_t i = futureNext_; i < future_->events.size(); ++i) {
    const session::TEvent& event = future_->events[i];
    if (session::StepOf(event) != now) break;
    if (const auto* change = std::get_if<session::TParamsEvent>(&event)) return change->params;
  }
  return std::nullopt;
}

void TLiveWorld::ApplyRecordedMarks() {
  const std::int64_t now = recorder_.Steps();
  std::vector<session::TEvent>& events = future_->events;
  // Only events before the present step are passed over. Those of this step stay, since
  // RecordedParams still has to find a parameter change among them when the next step runs.
  while (futureNext_ < events.size() && session::StepOf(events[futureNext_]) < now) {
    ++futureNext_;
  }
  for (std::size_t i = futureNext_; i < events.size(); ++i) {
    if (session::StepOf(events[i]) != now) break;
    if (const auto* mark = std::get_if<session::TMarkEvent>(&events[i])) {
      // Set on the world directly: Paint, Erase and SetMark would drop the very future the mark
      // comes from.
      session::ApplyMark(world_, *mark);
    }
  }
  // Tested after the marks, so those recorded at the last step are still set. From here on the
  // world runs with the parameters in force, and new steps extend the history.
  if (now >= future_->steps) future_.reset();
}

// --- marks -------------------------------------------------------------------------------------

std::optional<TCellPos> TLiveWorld::CellAt(std::int32_t x, std::int32_t y) const {
  if (!world_.HasWorld()) return std::nullopt;
  // Rounded to the nearest, not cut off, so a cell reaches to both sides of its multiple of the
  // cell size. With size 4, x = 9 gives 2.25 and column 2, x = 11 gives 2.75 and column 3, and x =
  // -1 still gives column 0.
  const std::int64_t column = Round(TExtended(x) / world_.cellSize);
  const std::int64_t row = Round(TExtended(y) / world_.cellSize);
  if (column < 0 || column >= world_.cellsX || row < 0 || row >= world_.cellsY) {
    return std::nullopt;
  }
  return TCellPos{static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)};
}

void TLiveWorld::Paint(TCellPos cell) {
  // The mark goes first: should setting it throw, the recorded future is kept.
  world_.SetMark(cell.x, cell.y, kPaintMark, TMarkKind::Paint);
  DropFuture();
}

void TLiveWorld::Erase(TCellPos cell) {
  world_.SetMark(cell.x, cell.y, kEraseMark, TMarkKind::Erase);
  DropFuture();
}

void TLiveWorld::SetMark(TCellPos cell, std::int32_t value) {
  if (value < 0) {
    throw std::invalid_argument("a mark is a whole number from 0 to 2147483647, not " +
                                IntToStr(value));
  }
  world_.SetMark(cell.x, cell.y, value, TMarkKind::Paint);
  DropFuture();
}

// --- what it shows -----------------------------------------------------------------------------

std::optional<std::uint32_t> TLiveWorld::Seed() const {
  if (!recorder_.HasSession()) return std::nullopt;
  // Taken from the recorded setup, not from world_.seed, which is the setting for setups to come
  // and is put back after a seeded one.
  return recorder_.Session().setup.seed;
}

TPictureFacts TLiveWorld::PictureFacts() const {
  TPictureFacts facts;
  facts.program = program_;
  facts.seed = Seed();
  facts.stepCount = world_.stepCount;
  facts.cellSize = world_.cellSize;
  facts.agents = static_cast<std::int32_t>(world_.agents.size());
  facts.params = recorder_.LastParams();
  return facts;
}

// --- files -------------------------------------------------------------------------------------

void TLiveWorld::CheckPicture(const char* what) const {
  if (!world_.HasWorld() || picture_.Empty()) {
    throw std::runtime_error(std::string("There is no picture to ") + what +
                             ": the last setup built no world");
  }
}

void TLiveWorld::CheckSession() const {
  if (!recorder_.HasSession()) {
    throw std::runtime_error(
        "There is no session to save: the last setup failed on its cell size and built no "
        "world");
  }
  if (recorder_.Steps() > session::kMaxSteps) {
    throw std::runtime_error("The session is too long to save: more than " +
                             IntToStr(session::kMaxSteps) + " steps since the setup");
  }
}

void TLiveWorld::WritePicture(std::ostream& out) const {
  CheckPicture("save");
  WritePicturePng(out, picture_, PictureFacts());
}

void TLiveWorld::SavePicture(const std::string& path) const {
  CheckPicture("save");
  const TPictureFacts facts = PictureFacts();
  WriteFileAtomically(path, [&](std::ostream& out) { WritePicturePng(out, picture_, facts); });
}

void TLiveWorld::WriteSession(std::ostream& out) const {
  CheckSession();
  // The recorder's session ends at the step shown. After going back, the steps still ahead in the
  // recorded future are not written.
  session::WriteSession(out, recorder_.Session());
}

void TLiveWorld::SaveSession(const std::string& path) const {
  CheckSession();
  WriteFileAtomically(path,
                      [&](std::ostream& out) { session::WriteSession(out, recorder_.Session()); });
}

void TLiveWorld::WriteChartData(std::ostream& out) const {
  stepCounts_.WriteCsv(out);
}

void TLiveWorld::SaveChartData(const std::string& path) const {
  WriteFileAtomically(path, [&](std::ostream& out) { stepCounts_.WriteCsv(out); });
}

void TLiveWorld::KeepSteps(std::int64_t capacity, std::int64_t blockSize) {
  // Assigned in place, so the object attached to the world stays the same one. The counts gathered
  // so far are lost.
  stepCounts_ = session::TStepCounts(capacity, blockSize);
  keptSteps_ = capacity;
  keptStepsBlock_ = blockSize;
}

// --- recording a GIF ---------------------------------------------------------------------------

void TLiveWorld::SetGifEvery(std::int32_t every) {
  if (every < 1) {
    throw std::invalid_argument("a GIF takes a frame every " + IntToStr(every) +
                                " steps: at least 1 is needed");
  }
  gifEvery_ = every;
}

void TLiveWorld::CheckGifPicture() const {
  CheckPicture("record");
}

void TLiveWorld::StartGifRecording(const std::string& path) {
  // The running recording ends first, so it is over even if the new one is then refused. If
  // closing it fails, the error passes on and no new recording starts.
  StopGifRecording();
  CheckGifPicture();
  gifRecording_ = std::make_unique<TGifRecording>(world_, picture_, path, gifEvery_, kGifDelayMs,
                                                  makeGifOutput_);
}

void TLiveWorld::StopGifRecording() {
  if (!gifRecording_) return;
  // Moved out before Stop, so that gifRecording_ is empty even when Stop throws. DropGifRecording
  // differs in that it reports no error.
  const std::unique_ptr<TGifRecording> ended = std::move(gifRecording_);
  ended->Stop();
}

void TLiveWorld::DropGifRecording() {
  gifRecording_.reset();
}

}  // namespace trelvash::live
