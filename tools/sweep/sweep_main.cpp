// trelvash-sweep: experiments over many runs of the trail model, with tables of trail metrics.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "platform/stop_signal.h"
#include "tools/sweep/sweep_command.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Ctrl-C, a termination request or a closed terminal stops taking runs and abandons those
  // under way, so that only finished runs leave files; the same command later goes on from
  // there.
  const trelvash::TStopFlag& stop = trelvash::InstallStopSignals();
  trelvash::sweep::TSweepIo io{std::cerr};
  io.progress = isatty(STDERR_FILENO) != 0;
  io.interrupted = &stop;
  // Where `run` finds the Slurm array task it runs in.
  io.environment = [](const char* name) -> const char* { return std::getenv(name); };
  return trelvash::sweep::SweepMain(argc, argv, std::cout, io);
}
