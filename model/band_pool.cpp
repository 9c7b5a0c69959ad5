#include "band_pool.h"

#include <algorithm>

#if TRELVASH_BAND_THREADS
#include <signal.h>
#endif

namespace trelvash {

#if TRELVASH_BAND_THREADS
namespace {

// How often a waiting thread looks again before it sleeps: some microseconds.
constexpr int kSpins = 1 << 8;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `done` holds; false when it still does not after the spins.
template <class Done>
bool Spin(Done done) {
  for (int i = 0; i < kSpins; ++i) {
    if (done()) return true;
    Pause();
  }
  return false;
}

}  // namespace
#endif  // TRELVASH_BAND_THREADS: a build without threads waits for nothing

TBandPool::TBandPool(std::int32_t threads) : threads_(std::max<std::int32_t>(threads, 1)) {
#if TRELVASH_BAND_THREADS
  workers_.reserve(static_cast<std::size_t>(threads_ - 1));
  try {
    for (std::int32_t i = 1; i < threads_; ++i) {
      workers_.emplace_back([this, i] { Work(i); });
    }
  } catch (...) {
    stopping_.store(true);
    NextRound();
    workers_.clear();
    throw;
  }
#else
  threads_ = 1;
#endif
}

TBandPool::~TBandPool() {
#if TRELVASH_BAND_THREADS
  stopping_.store(true);
  NextRound();
  workers_.clear();  // joins every thread
#endif
}

void TBandPool::RunBands(std::int32_t bands, TCall call, void* context) {
  bands = std::clamp<std::int32_t>(bands, 0, threads_);
  if (bands <= 0) return;
#if TRELVASH_BAND_THREADS
  if (bands > 1) {
    call_ = call;
    context_ = context;
    bands_ = bands;
    running_.store(threads_ - 1, std::memory_order_relaxed);
    NextRound();
    call(context, 0);
    const auto done = [this] { return running_.load(std::memory_order_acquire) == 0; };
    if (!Spin(done)) {
      std::unique_lock lock(mutex_);
      roundDone_.wait(lock, done);
    }
    return;
  }
#endif
  call(context, 0);
}

void TBandPool::NextRound() {
#if TRELVASH_BAND_THREADS
  {
    const std::lock_guard lock(mutex_);
    round_.fetch_add(1, std::memory_order_release);
  }
  roundChanged_.notify_all();
#endif
}

void TBandPool::Work(std::int32_t index) {
#if TRELVASH_BAND_THREADS
  // Signals are for the thread that started the pool: a stop signal must break its waits
  // (a write to a pipe nobody reads), not land here.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  // The threads start before the first call; one that comes up late still sees it.
  std::uint64_t seen = 0;
  for (;;) {
    const auto changed = [&] { return round_.load(std::memory_order_acquire) != seen; };
    if (!Spin(changed)) {
      std::unique_lock lock(mutex_);
      roundChanged_.wait(lock, changed);
    }
    seen = round_.load(std::memory_order_acquire);
    if (stopping_.load()) return;
    // A thread beyond this call's bands only reports.
    if (index < bands_) call_(context_, index);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      { const std::lock_guard lock(mutex_); }
      roundDone_.notify_one();
    }
  }
#else
  (void)index;
#endif
}

}  // namespace trelvash
