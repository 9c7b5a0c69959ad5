// trelvash_soak: runs the batch runner in this process for a long time and records its memory.
//
//   trelvash_soak [--every N] [trelvash-batch options...]
//
// The runner's CSV rows go to a counting stream instead of a file. When the row of every Nth
// step (default 1000000) reaches it, and first when the row of step 0 does, it records the
// resident set (VmRSS), the peak resident set (VmHWM) and the heap bytes in use. The runner
// hands its rows over in blocks of 64 KiB, so a record is taken at most a few thousand
// steps after its step. The heap must stay exactly where the first record found it and the
// resident set must not grow by more than a page-rounding slack; otherwise the exit status
// is 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "tests/robustness/heap_probe.h"
#include "tools/batch_options.h"
#include "tools/batch_run.h"

namespace {

struct TSample {
  std::int64_t step = 0;  ///< steps done when the record was due
  long rssKb = 0;
  long hwmKb = 0;
  std::size_t heapBytes = 0;
};

/// Reads a "Name:   123 kB" line of /proc/self/status; -1 when it cannot.
long StatusKb(const char* name) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const std::size_t length = std::strlen(name);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
      std::sscanf(line + length + 1, "%ld", &value);
      break;
    }
  }
  std::fclose(f);
  return value;
}

TSample Take(std::int64_t step) {
  TSample s;
  s.step = step;
  s.heapBytes = trelvash::robustness::LiveHeapBytes();
  s.rssKb = StatusKb("VmRSS");
  s.hwmKb = StatusKb("VmHWM");
  return s;
}

void Print(const TSample& s) {
  std::printf("%12lld %10ld %10ld %14zu\n", static_cast<long long>(s.step), s.rssKb, s.hwmKb,
              s.heapBytes);
  std::fflush(stdout);
}

/// Swallows the CSV and takes a sample at the rows that are due. Allocates nothing.
class TSamplingBuf : public std::streambuf {
 public:
  TSamplingBuf(std::int64_t every, std::vector<TSample>& samples)
      : every_(every), samples_(samples) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) Feed(static_cast<char>(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) Feed(s[i]);
    return n;
  }

 private:
  void Feed(char c) {
    if (c == '\n') {
      if (lineIsRow_ && digits_ > 0) Row(value_);
      value_ = 0;
      digits_ = 0;
      lineIsRow_ = true;
      inFirstField_ = true;
      return;
    }
    if (!inFirstField_) return;
    if (c >= '0' && c <= '9') {
      value_ = value_ * 10 + (c - '0');
      ++digits_;
    } else if (c == ',') {
      inFirstField_ = false;
    } else {
      lineIsRow_ = false;  // the header
      inFirstField_ = false;
    }
  }

  /// The row of the step whose counter was `step` during it: step + 1 steps are done.
  void Row(std::int64_t step) {
    const std::int64_t done = step + 1;
    if (step == 0 || done % every_ == 0) {
      if (samples_.size() < samples_.capacity()) {
        samples_.push_back(Take(done));
        Print(samples_.back());
      }
    }
  }

  std::int64_t every_;
  std::vector<TSample>& samples_;
  std::int64_t value_ = 0;
  int digits_ = 0;
  bool lineIsRow_ = true;
  bool inFirstField_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  std::int64_t every = 1000000;
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--every" && i + 1 < argc) {
      every = std::stoll(argv[++i]);
      if (every < 1) every = 1;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  const trelvash::batch::TParseResult parsed = trelvash::batch::ParseBatchArgs(args);
  if (!parsed.Ok()) {
    std::fprintf(stderr, "trelvash_soak: %s\n", parsed.error.c_str());
    return 2;
  }
  const trelvash::batch::TBatchConfig& config = parsed.config;
  std::printf(
      "soak: %d steps, cell size %d, %d agents, panel %d x %d (%d x %d cells), "
      "record every %lld steps\n",
      config.steps, config.cellSize, config.agents, config.width, config.height, config.cellsX,
      config.cellsY, static_cast<long long>(every));
  std::printf(
      "(a record is taken when its step's row reaches the output, at most one 64 KiB\n"
      " block of rows, a few thousand steps, after the step itself)\n");
  std::printf("%12s %10s %10s %14s\n", "steps", "VmRSS kB", "VmHWM kB", "heap bytes");
  std::fflush(stdout);

  // The C library keeps a little memory from the first read of /proc; take it now.
  Take(0);
  std::vector<TSample> samples;
  samples.reserve(static_cast<std::size_t>(config.steps / every + 2));
  TSamplingBuf buf(every, samples);
  std::ostream out(&buf);
  trelvash::batch::TBatchIo io{out, std::cerr};
  const int status = trelvash::batch::RunBatch(config, io);
  if (status != trelvash::batch::kExitOk) {
    std::fprintf(stderr, "trelvash_soak: the batch run failed with status %d\n", status);
    return status;
  }
  const TSample after = Take(config.steps);
  std::printf("after the run (world released): VmRSS %ld kB, peak VmHWM %ld kB, heap %zu bytes\n",
              after.rssKb, after.hwmKb, after.heapBytes);
  if (samples.empty()) {
    std::printf("no step ran\n");
    return 0;
  }

  // The kernel's resident counts run up to 64 pages (256 KiB) behind or ahead of the truth,
  // and resident memory moves with the C library's bookkeeping; the heap is counted to the
  // byte.
  constexpr long kRssSlackKb = 512;
  const TSample& first = samples.front();
  bool ok = true;
  long maxRss = first.rssKb;
  for (const TSample& s : samples) {
    maxRss = std::max(maxRss, s.rssKb);
    if (s.heapBytes != first.heapBytes) {
      std::printf("FAIL: heap %zu bytes after %lld steps, %zu after the first\n", s.heapBytes,
                  static_cast<long long>(s.step), first.heapBytes);
      ok = false;
    }
    if (s.rssKb > first.rssKb + kRssSlackKb) {
      std::printf("FAIL: VmRSS %ld kB after %lld steps, %ld kB after the first\n", s.rssKb,
                  static_cast<long long>(s.step), first.rssKb);
      ok = false;
    }
  }
  std::printf("%s: %zu records; VmRSS first %ld kB, highest %ld kB; heap first %zu bytes\n",
              ok ? "OK" : "FAIL", samples.size(), first.rssKb, maxRss, first.heapBytes);
  return ok ? 0 : 1;
}
