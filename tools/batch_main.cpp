// trelvash-batch: the simulation without a window, for experiments and reproducible runs.
#include <unistd.h>

#include <iostream>

#include "platform/atomic_file.h"
#include "platform/stop_signal.h"
#include "tools/batch_run.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Ctrl-C, a termination request or a closed terminal stops the run after the current step,
  // so that the temporary output files are removed rather than left behind; a closed
  // standard output shows as a failed write, which the run reports and stops at.
  const trelvash::TStopFlag& stop = trelvash::InstallStopSignals();
  // Not std::cout: its writes wait for ever on a reader that has stopped reading, signal or
  // not, and this stream gives up at the signal.
  trelvash::TDescriptorStream out(STDOUT_FILENO, &stop);
  trelvash::batch::TBatchIo io{out, std::cerr};
  io.progress = isatty(STDERR_FILENO) != 0;
  io.interrupted = &stop;
  io.outFd = STDOUT_FILENO;
  return trelvash::batch::BatchMain(argc, argv, io);
}
