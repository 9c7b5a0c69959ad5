// A world of the installed Trelvash core: set up with a seed, run, its counts printed as
// trelvash-batch prints them and its picture saved as the window saves it.
//   first_world SEED STEPS PICTURE.png
#include <cstdlib>
#include <iostream>

#include "live/live_world.h"

int main(int argc, char** argv) {
  if (argc != 4) return std::cerr << "usage: first_world SEED STEPS PICTURE.png\n", 2;
  trelvash::live::TLiveWorld world("first_world");
  // The window's setup: 175 agents, cells of 7 pixels, a panel of 404 x 404.
  world.NewSetupWithSeed(
      std::strtoul(argv[1], nullptr, 10), 7, [] { return 175; }, 404, 404);
  std::cout << "step,marked\n";
  for (long step = 0, steps = std::atol(argv[2]); step < steps; ++step) {
    std::cout << step << ',' << world.DoStep() << '\n';
  }
  world.SavePicture(argv[3]);
  return 0;
}
