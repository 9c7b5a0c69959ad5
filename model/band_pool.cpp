#include "band_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>

#if TRELVASH_BAND_THREADS
#include <signal.h>
#endif

namespace trelvash {

#if TRELVASH_BAND_THREADS
namespace {

// How often a waiting thread looks again between two looks at the clock: some microseconds.
constexpr int kSpins = 1 << 8;
// How long a waiting thread goes on looking before it sleeps, where the pool's threads fit the
// processor's cores. The calls of a step follow each other more quickly than a sleeping
// thread wakes here (a hundred microseconds and more on a virtual machine, against passes of
// tens of microseconds on a world of a million cells or agents), and the moves of many agents
// leave the calling thread alone with the generator for about a millisecond between two
// calls. Between its looks a waiting thread yields, so that it keeps no thread that has work
// off its core.
constexpr std::chrono::microseconds kPatience{1500};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `done` holds, for kPatience where the pool is `patient`, else for kSpins
// looks; false when it still does not.
template <class Done>
bool Spin(Done done, bool patient) {
  const auto look = [&] {
    for (int i = 0; i < kSpins; ++i) {
      if (done()) return true;
      Pause();
    }
    return false;
  };
  if (look()) return true;
  if (!patient) return false;
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
    if (look()) return true;
  }
  return false;
}

}  // namespace
#endif  // TRELVASH_BAND_THREADS: a build without threads waits for nothing

TBandPool::TBandPool(std::int32_t threads) : threads_(std::max<std::int32_t>(threads, 1)) {
#if TRELVASH_BAND_THREADS
  // More threads than cores take turns on them: a thread that waits gives its core up soon.
  patient_ = static_cast<unsigned>(threads_) <= std::thread::hardware_concurrency();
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
    if (!Spin(done, patient_)) {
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
    if (!Spin(changed, patient_)) {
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
