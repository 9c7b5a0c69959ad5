// Probe: the run layer sees the world and the platform.
#include "model/world.h"
#include "platform/one_line.h"
#include "run/options.h"
#include "run/world_run.h"
int probe_run_sees_model = 0;
