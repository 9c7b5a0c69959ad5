// The pace of a running world: how many steps a front end runs at each tick of its timer.
//
// The default pace is one step per tick of a 1 ms timer, as many as the timer delivers (up to
// about 1,000 a second). The other paces are steps a second, kept on average against a clock,
// and "as fast as possible": as many steps as fit into a tick's time slice. A tick never
// runs longer than its slice, so that the front end repaints and answers the mouse between
// two ticks whatever the pace; a pace the machine cannot keep drops the steps it is behind
// rather than catching up in a burst.
//
// Plain C++, no Qt: the front end asks at each tick and reports what it ran.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace trelvash::live {

struct TPace {
  std::string_view name;
  /// Steps a second; kTick: one per tick of the timer; kFastest: as many as fit in a slice.
  std::int64_t stepsPerSecond;
  static constexpr std::int64_t kTick = 0;
  static constexpr std::int64_t kFastest = -1;
};

/// The paces a front end offers, slowest first.
inline constexpr TPace kPaces[] = {
    {"1 step/s", 1},           {"10 steps/s", 10},
    {"100 steps/s", 100},      {"a step per timer tick (default)", TPace::kTick},
    {"10,000 steps/s", 10000}, {"as fast as possible", TPace::kFastest},
};
inline constexpr int kPaceCount = static_cast<int>(std::size(kPaces));
/// The default pace's index in kPaces.
inline constexpr int kDefaultPace = 3;
/// The paces of the keys Ctrl+1 ... Ctrl+5, as indices in kPaces.
inline constexpr int kPaceKeys[] = {1, 2, 3, 4, 5};

class TPacer {
 public:
  using TClock = std::chrono::steady_clock;
  /// The longest a tick runs steps: a front end repaints between two ticks.
  static constexpr std::chrono::milliseconds kSlice{20};

  /// The pace, an index in kPaces (the default at first). Throws std::out_of_range for
  /// another index. Starts counting anew from `now`.
  void SetPace(int index, TClock::time_point now);
  int Pace() const { return pace_; }
  bool IsDefault() const { return kPaces[pace_].stepsPerSecond == TPace::kTick; }
  bool IsFastest() const { return kPaces[pace_].stepsPerSecond == TPace::kFastest; }

  /// The steps due at the tick at `now`, at most: 1 at the default pace; for a rate, those
  /// that the rate owes since the pace was set, less those run (a debt of more than a
  /// slice's worth is forgiven); unbounded (INT64_MAX) as fast as possible. The front end
  /// runs up to that many, and stops when the slice is over.
  std::int64_t Due(TClock::time_point now);
  /// The front end ran `steps` steps at this tick.
  void Ran(std::int64_t steps) { ran_ += steps; }
  /// For a front end whose timer cannot tick every millisecond (a browser's waits 4 ms once
  /// timers nest): the default pace is kept as `stepsPerSecond` against the clock, the rate
  /// a 1 ms timer gives. 0 (the default): one step per tick.
  void SetTickRate(std::int64_t stepsPerSecond) { tickRate_ = stepsPerSecond; }

 private:
  std::int64_t tickRate_ = 0;
  int pace_ = kDefaultPace;
  TClock::time_point origin_{};
  std::int64_t ran_ = 0;
};

}  // namespace trelvash::live
