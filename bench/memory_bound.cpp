// The machine's memory bandwidth as a step of a big world meets it: a plane of 32-bit marks
// far larger than the caches, split into bands of rows over T threads as the world's passes
// split it, read and written back in place (the diffusion's traffic: 8 bytes a cell) or read
// only (the count and the evaporation of a field at rest: 4 bytes a cell). Prints the best of
// the rounds in GB/s, and the time one pass over the plane takes at that rate: the bound a
// step's field passes cannot beat.
//
//   memory_bound CELLS THREADS [ROUNDS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// One pass over the bands of `marks` on `threads` threads; the band's sum goes to `sinks`, so
// that the reading pass is not optimised away.
template <bool kWrite>
double Pass(std::vector<std::int32_t>& marks, int threads, std::vector<std::int64_t>& sinks) {
  const std::size_t n = marks.size();
  std::int32_t* const data = marks.data();
  // Timed from the moment every thread has started, so that starting them is not counted.
  std::atomic<int> ready{0};
  std::vector<std::chrono::steady_clock::time_point> starts(static_cast<std::size_t>(threads));
  std::vector<std::chrono::steady_clock::time_point> ends(static_cast<std::size_t>(threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      starts[static_cast<std::size_t>(t)] = std::chrono::steady_clock::now();
      const std::size_t first = n * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
      const std::size_t last =
          n * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
      std::uint32_t sum = 0;  // wraps: only there to be kept
      for (std::size_t i = first; i < last; ++i) {
        if constexpr (kWrite) {
          data[i] += 1;
        } else {
          sum += static_cast<std::uint32_t>(data[i]);
        }
      }
      sinks[static_cast<std::size_t>(t)] += sum;
      ends[static_cast<std::size_t>(t)] = std::chrono::steady_clock::now();
    });
  }
  for (std::thread& thread : pool) thread.join();
  return Seconds(*std::max_element(ends.begin(), ends.end()) -
                 *std::min_element(starts.begin(), starts.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: memory_bound CELLS THREADS [ROUNDS]\n");
    return 2;
  }
  const long long cells = std::atoll(argv[1]);
  const int threads = std::atoi(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
  if (cells < 1 || threads < 1 || rounds < 1) {
    std::fprintf(stderr, "memory_bound: CELLS, THREADS and ROUNDS must be at least 1\n");
    return 2;
  }
  std::vector<std::int32_t> marks(static_cast<std::size_t>(cells), 1);
  std::vector<std::int64_t> sinks(static_cast<std::size_t>(threads), 0);
  double readWrite = 1e9;
  double read = 1e9;
  for (int r = 0; r < rounds; ++r) {
    readWrite = std::min(readWrite, Pass<true>(marks, threads, sinks));
    read = std::min(read, Pass<false>(marks, threads, sinks));
  }
  const double bytes = static_cast<double>(cells) * sizeof(std::int32_t);
  std::printf(
      "cells %lld threads %d: read and write %.1f GB/s (%.3f ms a pass, 8 bytes a cell),"
      " read %.1f GB/s (%.3f ms, 4 bytes a cell)\n",
      cells, threads, 2 * bytes / readWrite / 1e9, readWrite * 1e3, bytes / read / 1e9, read * 1e3);
  std::int64_t all = 0;
  for (const std::int64_t s : sinks) all += s;
  return all == 42 ? 1 : 0;
}
