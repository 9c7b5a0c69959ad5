/*
 * Records a running world in two independent ways: as a session of setup and events that a replay
 * can follow, and as a ring of marked counts that can be written as CSV. Both start afresh when a
 * field is created and are emptied when the world is released. In between, each observed step
 * advances their step counters, which place the next event or count.
 */
#include "session/recorder.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>

namespace trelvash::session {

// --- TSessionRecorder --------------------------------------------------------------------------

void TSessionRecorder::FieldCreated(const TWorld& world) {
  session_ = TSession();
  session_.setup.cellSize = world.cellSize;
  session_.setup.panelWidth = world.panelWidth;
  session_.setup.panelHeight = world.panelHeight;
  // Until the agents are placed, the setup counts as failed at them.
  session_.setup.agentsFailed = true;
  session_.setup.agents = 0;
  // With no parameters remembered, the first step records its own, which a replay needs because it
  // starts from default ones.
  lastParams_.reset();
  hasSession_ = true;
}

void TSessionRecorder::AgentsPlaced(const TWorld& world) {
  session_.setup.agentsFailed = false;
  // A replay puts this seed back into the world before its setup, to place the same agents.
  session_.setup.seed = world.placementSeed;
  session_.setup.agents = static_cast<std::int32_t>(world.agents.size());
}

void TSessionRecorder::Observe(const TWorld&, const RunParams& params, std::int32_t) {
  if (!hasSession_) return;
  if (!lastParams_ || !SameParams(*lastParams_, params)) {
    // The event carries the index of the step about to be counted: a change seen after 5 finished
    // steps is stored at 5, and a replay applies it before running step 5.
    session_.events.push_back(TParamsEvent{session_.steps, params});
    lastParams_ = params;
  }
  ++session_.steps;
}

void TSessionRecorder::Resume(TSession session, std::optional<RunParams> lastParams) {
  session_ = std::move(session);
  // If this is empty, the next step adds a parameter event even when nothing changed.
  lastParams_ = std::move(lastParams);
  hasSession_ = true;
}

void TSessionRecorder::WorldReleased(const TWorld&) {
  session_ = TSession();
  lastParams_.reset();
  hasSession_ = false;
}

void TSessionRecorder::MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y,
                                   TMarkKind kind) {
  if (!hasSession_) return;
  // The value is read back from the grid, so the world must already hold the mark when this is
  // called.
  const TMarkEvent mark{session_.steps, kind, x, y, world.cells.marks.At(x, y)};
  // Only the latest event is compared, so marks A, B, A are all kept.
  if (!session_.events.empty()) {
    const auto* last = std::get_if<TMarkEvent>(&session_.events.back());
    if (last != nullptr && *last == mark) return;
  }
  session_.events.push_back(mark);
}

// --- TStepCounts -------------------------------------------------------------------------------

TStepCounts::TStepCounts(std::int64_t capacity, std::int64_t blockSize)
    : capacity_(capacity), blockSize_(blockSize) {
  if (capacity < 1 || blockSize < 1) {
    throw std::invalid_argument("a count store needs a capacity and a block size of at least 1");
  }
}

std::int32_t TStepCounts::At(std::int64_t step) const {
  if (step < FirstKept() || step >= steps_) {
    throw std::out_of_range("step " + std::to_string(step) + " is not kept");
  }
  // The counts form a ring: with capacity 10, step 23 lies in slot 3, where step 13 was.
  const std::int64_t slot = step % capacity_;
  return blocks_[static_cast<std::size_t>(slot / blockSize_)][slot % blockSize_];
}

std::size_t TStepCounts::BytesHeld() const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const std::int64_t first = static_cast<std::int64_t>(i) * blockSize_;
    bytes +=
        static_cast<std::size_t>(std::min(blockSize_, capacity_ - first)) * sizeof(std::int32_t);
  }
  return bytes;
}

void TStepCounts::Add(std::int32_t markedCount) {
  const std::int64_t slot = steps_ % capacity_;
  const auto block = static_cast<std::size_t>(slot / blockSize_);
  // Slots fill in order, so a missing block is always the next one. After a wrap or a cut the
  // existing blocks are written again. Capacity 10 with blocks of 4 gives blocks of 4, 4 and 2.
  if (block == blocks_.size()) {
    // The last block holds only what is left of the capacity.
    const std::int64_t size = std::min(blockSize_, capacity_ - slot);
    blocks_.push_back(std::make_unique<std::int32_t[]>(static_cast<std::size_t>(size)));
  }
  blocks_[block][slot % blockSize_] = markedCount;
  ++steps_;
}

void TStepCounts::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  steps_ = 0;
  firstKept_ = 0;
}

void TStepCounts::CutTo(std::int64_t steps) {
  steps = std::clamp<std::int64_t>(steps, 0, steps_);
  // FirstKept() depends on steps_, so it must be read before steps_ shrinks. With capacity 10 and
  // 25 steps, a cut to 20 keeps 15 to 19; without the stored 15, step 10 would seem kept although
  // step 20 has overwritten it.
  firstKept_ = std::min(FirstKept(), steps);
  steps_ = steps;
}

void TStepCounts::WriteCsv(std::ostream& out) const {
  std::string text;
  const std::int64_t first = FirstKept();
  if (first > 0) {
    text += "# steps 0.." + std::to_string(first - 1) +
            " are not kept (the window keeps the last " + std::to_string(capacity_) + " steps)\n";
  }
  text += "step,marked\n";
  char digits[48];
  // A failed stream ends the loop early.
  for (std::int64_t step = first; step < steps_ && out; ++step) {
    char* p = std::to_chars(digits, digits + sizeof digits, step).ptr;
    *p++ = ',';
    p = std::to_chars(p, digits + sizeof digits, At(step)).ptr;
    *p++ = '\n';
    text.append(digits, p);
    // Rows are gathered and written in pieces of about 64 KiB, so the text stays small however
    // many steps are kept.
    if (text.size() >= (1 << 16)) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void TStepCounts::FieldCreated(const TWorld&) {
  Clear();
}

void TStepCounts::Observe(const TWorld&, const RunParams&, std::int32_t markedCount) {
  Add(markedCount);
}

void TStepCounts::WorldReleased(const TWorld&) {
  Clear();
}

}  // namespace trelvash::session
