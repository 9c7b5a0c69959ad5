#include "band_pool.h"

#include <algorithm>

namespace trelvash {

TBandPool::TBandPool(std::int32_t threads) : threads_(std::max<std::int32_t>(threads, 1)) {
#if TRELVASH_BAND_THREADS
  workers_.reserve(static_cast<std::size_t>(threads_ - 1));
  try {
    for (std::int32_t i = 1; i < threads_; ++i) {
      workers_.emplace_back([this, i] { Work(i); });
    }
  } catch (...) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
    workers_.clear();
    throw;
  }
#else
  threads_ = 1;
#endif
}

TBandPool::~TBandPool() {
#if TRELVASH_BAND_THREADS
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  workers_.clear();  // joins every thread
#endif
}

void TBandPool::RunBands(std::int32_t bands, TCall call, void* context) {
  bands = std::clamp<std::int32_t>(bands, 0, threads_);
  if (bands <= 0) return;
#if TRELVASH_BAND_THREADS
  if (bands > 1) {
    {
      const std::lock_guard lock(mutex_);
      call_ = call;
      context_ = context;
      bands_ = bands;
      running_ = bands - 1;
      ++round_;
    }
    start_.notify_all();
    call(context, 0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    call_ = nullptr;
    context_ = nullptr;
    return;
  }
#endif
  call(context, 0);
}

void TBandPool::Work(std::int32_t index) {
#if TRELVASH_BAND_THREADS
  std::uint64_t seen = 0;
  for (;;) {
    TCall call = nullptr;
    void* context = nullptr;
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
      if (index < bands_) {
        call = call_;
        context = context_;
      }
    }
    // A thread beyond this round's bands only notes the round.
    if (call == nullptr) continue;
    call(context, index);
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      last = --running_ == 0;
    }
    if (last) done_.notify_one();
  }
#else
  (void)index;
#endif
}

}  // namespace trelvash
