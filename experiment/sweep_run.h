// Running an experiment: every run not yet finished, several at a time, each into its run
// file, and then the tables (experiment/folder.h has the folder's layout).
//
// The tables are the same bytes whatever the number of jobs and however often the sweep was
// interrupted and given again: a run's rows depend only on the experiment and the run's
// number, a finished run's file is kept, an unfinished one leaves nothing, and the tables are
// assembled from the run files in run order.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/shard.h"
#include "platform/exit_status.h"
#include "platform/extended.h"

namespace trelvash::sweep {

/// Exit statuses of trelvash-sweep (those of every program of ours).
using trelvash::kExitFailure;
using trelvash::kExitInterrupted;
using trelvash::kExitOk;
using trelvash::kExitUsage;

/// Where a sweep reports, and what it may know of its surroundings.
struct TSweepIo {
  std::ostream& err;  ///< errors, and the progress bar
  /// Draw a progress bar on `err` (meant for a terminal: the line is redrawn in place).
  bool progress = false;
  /// When set and it becomes true (from a signal handler), no further run starts, the runs
  /// under way are abandoned, and the sweep returns kExitInterrupted.
  const std::atomic<bool>* interrupted = nullptr;
  /// The process's environment, where `run` finds the Slurm array task it runs in
  /// (ShardFromSlurmArray); none when empty.
  TEnvironment environment{};
};

struct TSweepOptions {
  std::string out;           ///< the experiment folder DIR
  std::int32_t jobs = 0;     ///< runs at a time; 0: the number of cores
  bool pngEveryRun = false;  ///< save each run's field as DIR/png/run-NNNNNN.png
  /// Only these runs (sorted, without repeats), e.g. those `collect` found missing.
  std::optional<std::vector<std::int64_t>> only;
  /// Only this shard of the runs (of `only`'s runs when given): runs[i] with i % N == K.
  std::optional<TShard> shard;
  /// What the machine offers, for the checks up front; empty: asked of the system.
  std::optional<TExtended> memoryBytes;
  std::optional<TExtended> freeDiskBytes;
};

/// The progress bar's text: a bar and "done/total runs", and once `seconds` (since the
/// start) reach 0.3 with `steps` made, the steps per second and the time left for `allSteps`
/// at that rate ("  6000 steps/s  0:00:01 left").
std::string ProgressLine(std::int64_t done, std::int64_t total, std::int64_t steps,
                         std::int64_t allSteps, double seconds);

/// Runs at a time when none are asked for: the number of cores, at least 1.
std::int32_t DefaultJobs();

/// How one run ended.
enum class TRunStatus { Done, Stopped, Failed };
struct TRunOutcome {
  TRunStatus status = TRunStatus::Done;
  std::string error;  ///< for Failed
  /// Failed for want of memory: the sweep ends with status 2, as for a run refused before
  /// it starts.
  bool outOfMemory = false;
};

/// Runs `run` of the experiment, exactly the run trelvash-batch makes with
/// experiment.Arguments(run), and writes its run file's text to `out`. `png`, when given,
/// receives the picture of the field after the last step. Before every step the run looks at
/// `stop` (when given) and, when it is set, ends Stopped with its output incomplete.
/// `stepsDone`, when given, is advanced as steps are made.
TRunOutcome RunOne(const TSweepExperiment& experiment, std::int64_t run, std::ostream& out,
                   std::ostream* png = nullptr, const std::atomic<bool>* stop = nullptr,
                   std::atomic<std::int64_t>* stepsDone = nullptr);

/// The whole `run` command for an experiment that has been read, in phases: plans the runs
/// (those that have no finished run file in DIR, refusing a DIR that holds another
/// experiment), checks memory and disk up front, prepares DIR, runs the pool of runs, and
/// reports (assembling the tables). Nothing is written before the first two have passed.
/// Returns the exit status; errors go to io.err as one line each.
///
/// A part of the experiment (options.shard or options.only) runs only its runs that have no
/// finished run file, says on io.err what it did, and assembles no table: other parts may be
/// running into the same folder at the same time, on other machines (CollectTables, once
/// they have all ended). Parts leave each other's temporary files alone.
int RunSweep(const TSweepExperiment& experiment, const TSweepOptions& options, TSweepIo& io);

}  // namespace trelvash::sweep
