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
  // Ctrl-C, a termination request or a closed terminal (SIGHUP) stops the run after the
  // current step, so that the temporary output files are removed rather than left behind. A
  // SIGHUP that the program was started to ignore (nohup) stays ignored.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction hangUp {};
  if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) {
    sigaction(SIGHUP, &action, nullptr);
  }
  // A closed standard output shows as a failed write, which the run reports and stops at,
  // again without leaving temporary files.
  std::signal(SIGPIPE, SIG_IGN);

  trelvash::batch::TBatchIo io{std::cout, std::cerr};
  io.progress = isatty(STDERR_FILENO) != 0;
  io.interrupted = &gInterrupted;
  io.outFd = STDOUT_FILENO;
  return trelvash::batch::BatchMain(argc, argv, io);
}
