// trelvash-sweep: experiments over many runs of the trail model, with tables of trail metrics.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "tools/sweep/sweep_command.h"

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) {
  gInterrupted.store(true);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Ctrl-C or a termination request stops taking runs and abandons those under way, so that
  // only finished runs leave files; the same command later goes on from there.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  trelvash::sweep::TSweepIo io{std::cerr};
  io.progress = isatty(STDERR_FILENO) != 0;
  io.interrupted = &gInterrupted;
  // Where `run` finds the Slurm array task it runs in.
  io.environment = [](const char* name) -> const char* { return std::getenv(name); };
  return trelvash::sweep::SweepMain(argc, argv, std::cout, io);
}
