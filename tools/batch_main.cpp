// trelvash-batch: the simulation without a window, for experiments and reproducible runs.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "tools/batch_run.h"

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) {
  gInterrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Ctrl-C or a termination request stops the run after the current step, so that the
  // temporary output files are removed rather than left behind.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed standard output shows as a failed write, which the run reports and stops at,
  // again without leaving temporary files.
  std::signal(SIGPIPE, SIG_IGN);

  trelvash::batch::TBatchIo io{std::cout, std::cerr};
  io.progress = isatty(STDERR_FILENO) != 0;
  io.interrupted = &gInterrupted;
  return trelvash::batch::BatchMain(argc, argv, io);
}
