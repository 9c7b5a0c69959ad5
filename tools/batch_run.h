// Running the model without a window: setup, marks, steps with their CSV rows, and the
// files written after the last step.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/exit_status.h"
#include "platform/stop_signal.h"
#include "tools/batch_options.h"

namespace trelvash::batch {

/// Exit statuses of trelvash-batch (those of every program of ours).
using trelvash::kExitFailure;
using trelvash::kExitInterrupted;
using trelvash::kExitOk;
using trelvash::kExitUsage;

/// Where the runner writes, and what it may know of its surroundings.
struct TBatchIo {
  std::ostream& out;  ///< the CSV rows, or the usage
  std::ostream& err;  ///< errors, "seed N" and the progress line
  /// Show progress on `err` (meant for a terminal: the line is redrawn in place).
  bool progress = false;
  /// When set and it becomes true (from a signal handler), the run stops after the current
  /// step, writes no file and returns kExitInterrupted.
  const TStopFlag* interrupted = nullptr;
  /// The descriptor `out` writes to, when it is one (the program's standard output): an
  /// output file that is the same file is refused. -1: none.
  int outFd = -1;
};

/// Runs one configuration. Output files are first created under a temporary name next to
/// their target (so that an unwritable one is reported before any step runs), written
/// after the last step and then renamed onto the target; on any failure none is left.
/// Returns the exit status.
int RunBatch(const TBatchConfig& config, TBatchIo& io);

/// Reads the arguments and runs them: the whole program but for its streams and signals.
int BatchMain(int argc, const char* const* argv, TBatchIo& io);

}  // namespace trelvash::batch
