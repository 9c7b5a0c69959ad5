// Recording a world as it runs: the session (setup and events, see session.h) and the count
// of marked cells of every step. Both are observers of the world; a mark set from outside
// the run reaches the recorder as the world's MarkChanged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "model/world.h"
#include "session/session.h"

namespace trelvash::session {

/// Keeps the session of the world it observes since the world's last setup. Memory grows
/// with the events only: a step adds nothing unless it runs with parameters different from
/// the step before it.
class TSessionRecorder final : public TWorldObserver {
 public:
  /// True between a setup that got as far as its field and the release of that world.
  bool HasSession() const { return hasSession_; }
  /// The session up to now; its steps are those done so far. Meaningful with HasSession.
  const TSession& Session() const { return session_; }
  /// Steps since the last setup, counted without the world's wrap at 2^31.
  std::int64_t Steps() const { return session_.steps; }
  std::size_t EventCount() const { return session_.events.size(); }
  /// Takes up the recording of a world put back as it stood after `session.steps` steps of
  /// a session recorded earlier: `session` is what was recorded until then and `lastParams`
  /// the parameters of its latest step. The recording goes on as if it had never left it.
  void Resume(TSession session, std::optional<RunParams> lastParams);
  /// The parameters of the latest step since the setup; empty before its first step.
  const std::optional<RunParams>& LastParams() const { return lastParams_; }

  // --- TWorldObserver ----------------------------------------------------------------------
  /// A new session: the field's geometry, no agents yet (a failed agent count leaves it so).
  void FieldCreated(const TWorld& world) override;
  /// The placement's seed and the agents.
  void AgentsPlaced(const TWorld& world) override;
  /// A step: a parameter event when its parameters differ from the step before, then one
  /// step more.
  void Observe(const TWorld& world, const RunParams& params, std::int32_t markedCount) override;
  void WorldReleased(const TWorld& world) override;
  /// Records the mark set, now, between two steps, with the value the cell holds. Ignored
  /// without a session. A mark event equal to the one recorded just before it is not kept
  /// twice: it changes nothing that the first did not.
  void MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y, TMarkKind kind) override;

 private:
  TSession session_;
  bool hasSession_ = false;
  std::optional<RunParams> lastParams_;
};

/// The marked-cell counts of the steps since the last setup, one 32-bit count per step, for
/// the chart's data. Keeps at most `capacity` steps: past that the oldest is overwritten. The
/// store grows in blocks of `blockSize` counts as the steps come, so that it takes 4 bytes a
/// kept step and at most one block more.
class TStepCounts final : public TWorldObserver {
 public:
  static constexpr std::int64_t kDefaultCapacity = 10'000'000;
  static constexpr std::int64_t kDefaultBlockSize = 1 << 16;

  /// Throws std::invalid_argument for a capacity or block size below 1.
  explicit TStepCounts(std::int64_t capacity = kDefaultCapacity,
                       std::int64_t blockSize = kDefaultBlockSize);

  std::int64_t Capacity() const { return capacity_; }
  /// Steps since the last setup, kept or not.
  std::int64_t Steps() const { return steps_; }
  /// The first kept step: 0 unless older ones were dropped.
  std::int64_t FirstKept() const {
    return std::max(firstKept_, steps_ > capacity_ ? steps_ - capacity_ : 0);
  }
  /// The count of step `step`, FirstKept() <= step < Steps().
  std::int32_t At(std::int64_t step) const;
  /// Bytes held for the counts.
  std::size_t BytesHeld() const;

  /// Appends the count of the next step.
  void Add(std::int32_t markedCount);
  /// Forgets every step.
  void Clear();
  /// Forgets the steps from `steps` on (0 <= steps <= Steps(); other values are clamped),
  /// as a world gone back to that step: the counts before it stay as they were kept. When
  /// older steps had been dropped already, the first kept step stays where it was.
  void CutTo(std::int64_t steps);

  /// Writes the chart data file: when steps were dropped a first line "# steps 0..K-1 are
  /// not kept (the window keeps the last N steps)", then "step,marked" and one row per kept
  /// step. The rows are those trelvash-batch prints for the same world.
  void WriteCsv(std::ostream& out) const;

  // --- TWorldObserver ----------------------------------------------------------------------
  void FieldCreated(const TWorld& world) override;
  void Observe(const TWorld& world, const RunParams& params, std::int32_t markedCount) override;
  void WorldReleased(const TWorld& world) override;

 private:
  std::int64_t capacity_;
  std::int64_t blockSize_;
  std::int64_t steps_ = 0;
  /// The first kept step after a cut: the steps before it were dropped before the cut.
  std::int64_t firstKept_ = 0;
  std::vector<std::unique_ptr<std::int32_t[]>> blocks_;
};

}  // namespace trelvash::session
