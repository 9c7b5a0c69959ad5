#include "live/pace.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace trelvash::live {

void TPacer::SetPace(int index, TClock::time_point now) {
  if (index < 0 || index >= kPaceCount) {
    throw std::out_of_range("no pace " + std::to_string(index) + ": the paces are 0 to " +
                            std::to_string(kPaceCount - 1));
  }
  pace_ = index;
  origin_ = now;
  ran_ = 0;
}

std::int64_t TPacer::Due(TClock::time_point now) {
  std::int64_t rate = kPaces[pace_].stepsPerSecond;
  if (rate == TPace::kTick) {
    if (tickRate_ <= 0) return 1;
    rate = tickRate_;
  }
  if (rate == TPace::kFastest) return std::numeric_limits<std::int64_t>::max();
  if (now < origin_) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - origin_);
  // The first step at once, then one every 1/rate seconds.
  const std::int64_t owed = elapsed.count() * rate / 1'000'000 + 1;
  // Behind by more than a slice's worth: start counting anew from here.
  const std::int64_t slack = std::max<std::int64_t>(1, rate * kSlice.count() / 1000);
  if (owed - ran_ > slack) {
    const std::int64_t due = slack;
    origin_ = now;
    ran_ = -due + 1;  // owed at `now` is 1, so `due` steps run now keep the rate from here
    return due;
  }
  return owed > ran_ ? owed - ran_ : 0;
}

}  // namespace trelvash::live
