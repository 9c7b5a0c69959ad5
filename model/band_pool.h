// A pool of threads for the passes over the whole field, which split the field into bands of
// rows: each call hands every band to a thread of its own (the first band to the calling
// thread) and returns when all are done. What a band computes must not depend on the other
// bands' progress, so a pass gives the same bits whatever the number of bands and however
// the threads are scheduled. The world's own business: nothing outside model/ includes this
// header.
//
// Plain std::jthread, atomics and condition variables: a thread waiting for the next call
// spins on an atomic a while (a step calls the pool several times in quick succession, and
// a sleeping thread takes a hundred microseconds and more to wake), yielding its core to any
// thread that wants it, and then sleeps on a condition variable; a call to spinning threads
// costs a few microseconds. Where the pool has more threads than the processor has cores,
// they spin only a little while. Every thread takes part in every call, so
// that no thread can still be reading one call's work when the next is set up. Where the platform
// has no threads (WebAssembly built without shared memory) the pool never starts one and runs every
// band on the calling thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define TRELVASH_BAND_THREADS 0
#else
#define TRELVASH_BAND_THREADS 1
#endif

namespace trelvash {

class TBandPool {
 public:
  /// Whether this build can run bands on threads of their own.
  static constexpr bool kThreadsAvailable = TRELVASH_BAND_THREADS != 0;

  /// A pool for `threads` bands at a time (at least 1); `threads - 1` threads are started,
  /// none where the platform has no threads. Throws std::system_error when a thread cannot
  /// be started.
  explicit TBandPool(std::int32_t threads);
  ~TBandPool();
  TBandPool(const TBandPool&) = delete;
  TBandPool& operator=(const TBandPool&) = delete;

  /// How many bands run at once.
  std::int32_t Threads() const { return threads_; }

  /// Runs band(0) .. band(bands - 1), bands at most Threads(), and waits for all of them.
  /// band(0) runs on the calling thread. `band` must not throw. Allocates nothing.
  template <class Band>
  void Run(std::int32_t bands, Band& band) {
    RunBands(
        bands, [](void* context, std::int32_t index) { (*static_cast<Band*>(context))(index); },
        &band);
  }

 private:
  using TCall = void (*)(void* context, std::int32_t band);
  void RunBands(std::int32_t bands, TCall call, void* context);
  void Work(std::int32_t index);
  void NextRound();

  std::int32_t threads_ = 1;
#if TRELVASH_BAND_THREADS
  bool patient_ = false;  ///< the threads fit the cores: a waiting thread spins longer
  // What a round runs, written before round_ is raised and read after it is seen.
  TCall call_ = nullptr;
  void* context_ = nullptr;
  std::int32_t bands_ = 0;
  std::atomic<std::uint64_t> round_{0};   ///< raised by every Run, and to stop
  std::atomic<std::int32_t> running_{0};  ///< workers that have not finished the round
  std::atomic<bool> stopping_{false};
  // Where the threads sleep once they have spun long enough: a change of round_ or of
  // running_ is announced under the mutex, so that no sleeper misses it.
  std::mutex mutex_;
  std::condition_variable roundChanged_;
  std::condition_variable roundDone_;
  std::vector<std::jthread> workers_;  ///< last member: joined before the rest goes
#endif
};

}  // namespace trelvash
