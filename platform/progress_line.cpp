/*
 * Limits redraws by counting calls between clock reads, and remembers whether a line is on screen
 * so that a second Clear writes nothing.
 */
#include "platform/progress_line.h"

namespace trelvash {

bool TProgressLine::Due() {
  if (!enabled_ || --countdown_ > 0) return false;
  const auto now = Clock::now();
  const auto since = now - last_;
  // Below 31 ms (250 / 8 in whole milliseconds) the stride doubles; it never shrinks again.
  if (since < kPeriod) {
    // Too early: read the clock less often, up to every 1024 calls.
    if (stride_ < 1024 && since < kPeriod / 8) stride_ *= 2;
    countdown_ = stride_;
    return false;
  }
  last_ = now;
  countdown_ = stride_;
  return true;
}

void TProgressLine::Draw(std::string_view text) {
  if (!enabled_) return;
  err_ << '\r' << text << "\x1b[K" << std::flush;
  shown_ = true;
}

void TProgressLine::Clear() {
  if (!shown_) return;
  err_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

}  // namespace trelvash
