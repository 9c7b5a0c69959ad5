// A progress report on one line of a terminal, redrawn in place and cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace trelvash {

class TProgressLine {
 public:
  /// Draws on `err` only when `enabled` (meant for a terminal).
  TProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  ~TProgressLine() { Clear(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  bool Enabled() const { return enabled_; }

  /// Whether a redraw is due: a quarter of a second since the last one. Meant to be asked
  /// often (every step): the clock is read only every so many calls, a number that adapts
  /// to how often it is asked.
  bool Due();

  /// Redraws the line with `text`.
  void Draw(std::string_view text);

  /// Removes the line, if one is shown.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPeriod = std::chrono::milliseconds(250);

  std::ostream& err_;
  bool enabled_;
  Clock::time_point last_ = Clock::now();
  std::int32_t stride_ = 1;
  std::int32_t countdown_ = 1;
  bool shown_ = false;
};

}  // namespace trelvash
